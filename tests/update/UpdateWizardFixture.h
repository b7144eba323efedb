#pragma once

#include "WorkerTestSupport.h"

#include "catalogue/MinisignPublicKey.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/VirtualMidiPorts.h"
#include "tests/support/ActionWhen.h"
#include "tests/support/FirmwareImageBuilder.h"
#include "update/UpdateWizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// A wizard on screen over virtual MIDI ports with emulated devices, and the
// means to drive it as a user would; shared by the wizard suites.
namespace UpdateWizardFixture
{
using namespace WorkerTestSupport;
inline const char* const noDevicesText =
    "Please verify that a compatible device is:\n\t-Connected to your computer\n\t-"
    "Powered on\n\t-Not being used by another application";
inline const char* const unableToConnectText =
    "A connection to the remote server could not be established. The server may be temporarily unavailable "
    "or you may need to manually connect to the internet first.";
inline const char* const noUpdatesText =
    "There are no updates available for your device at this time. Please check back periodically.";

// A revision as the targets file lists it.
struct TestRevision
{
    juce::String version;
    juce::String imageUrl;
    juce::String postInstructions;
    // The ImageSha256 and ImageSize attributes; left out when empty.
    juce::String imageSha256 = {};
    juce::String imageSize = {};
};

// The first component of type T among parent's descendants whose text
// matches, depth first; any text when text is empty.
template <typename T> T* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;

        if (auto* found = findChild<T> (*child))
            return found;
    }

    return nullptr;
}

// A wizard on screen, over virtual MIDI ports with emulated devices plugged
// in, fetching its targets file from a folder of its own.
class UpdateWizardTest : public ::testing::Test
{
protected:
    UpdateWizardTest()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarnfield-wizard-" + juce::Uuid().toString());
        folder.createDirectory();
        targetsFile = folder.getChildFile ("UpdateTargets.xml");
        imageFile = folder.getChildFile ("firmware.bin");
        imageFile.replaceWithData (image.getData(), image.getSize());
        sources = {targetsFile.getFullPathName()};
    }

    ~UpdateWizardTest() override
    {
        startAfresh();
        folder.deleteRecursively();
    }

    // Closes the wizard and pulls every emulated device's cables, so that the
    // next case finds only its own devices.
    void startAfresh()
    {
        wizard.reset();

        for (auto& device : devices)
            device->unplug();

        devices.clear();
        sources = {targetsFile.getFullPathName()};
    }

    // Plugs an emulated device into the ports under portName.
    EmulatedDevice& plugDevice (const juce::String& portName, uint8_t deviceId = 0x10)
    {
        auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
        config.deviceId = deviceId;
        devices.push_back (std::make_unique<EmulatedDevice> (config));
        devices.back()->plugInto (ports, portName);
        return *devices.back();
    }

    // Writes the targets file: one Quenby product that the emulated devices
    // answer to, listed under portName.
    void writeTargets (const std::vector<TestRevision>& revisions, const juce::String& preInstructions = {},
                       const juce::String& portName = "Emulated MIDI")
    {
        juce::XmlElement config ("Config");
        auto* brand = config.createNewChildElement ("Brand");
        brand->setAttribute ("Name", "Quenby");
        auto* family = brand->createNewChildElement ("Family");
        family->setAttribute ("FamilyID", "0x20");
        auto* product = family->createNewChildElement ("Product");
        product->setAttribute ("Name", "Bench Synth");
        product->setAttribute ("ProductID", "0x05");
        product->setAttribute ("UpdateProductID", "0x15");

        if (preInstructions.isNotEmpty())
            product->setAttribute ("SpecialPreInstructions", preInstructions);

        auto* revisionList = product->createNewChildElement ("Revisions");

        for (const auto& revision : revisions)
        {
            auto* element = revisionList->createNewChildElement ("Revision");
            element->setAttribute ("Version", revision.version);
            element->setAttribute ("ReleaseDate", "2026-12-01");
            element->setAttribute ("ImageUrl", revision.imageUrl);

            if (revision.postInstructions.isNotEmpty())
                element->setAttribute ("SpecialPostInstructions", revision.postInstructions);

            if (revision.imageSha256.isNotEmpty())
                element->setAttribute ("ImageSha256", revision.imageSha256);

            if (revision.imageSize.isNotEmpty())
                element->setAttribute ("ImageSize", revision.imageSize);
        }

        auto* portList = product->createNewChildElement ("Ports");
        portList->createNewChildElement ("Port")->setAttribute ("Name", portName);

        ASSERT_TRUE (targetsFile.replaceWithText (config.toString()));
    }

    // A revision newer than the emulated devices' 1.23, with the good image.
    TestRevision newerRevision (const juce::String& postInstructions = {}) const
    {
        return {"1.30", imageFile.getFullPathName(), postInstructions};
    }

    UpdateWizard& makeWizard (MidiPortSystem* portSystem = nullptr)
    {
        wizard.reset();
        wizard = std::make_unique<UpdateWizard> (
            portSystem != nullptr ? *portSystem : ports, [this] { return sources; },
            [this] { ++quitRequests; }, TargetsSignatureCheck (trustedKeys));
        wizard->addToDesktop (0);
        wizard->setVisible (true);
        return *wizard;
    }

    // Clicks button as a user would and waits until everything the click set
    // off, modal loops included, has returned.
    void click (juce::Button& button)
    {
        ASSERT_TRUE (button.isShowing()) << button.getButtonText();
        ASSERT_TRUE (button.isEnabled()) << button.getButtonText();

        bool clickHandled = false;
        button.onClick = [&clickHandled] { clickHandled = true; };
        button.triggerClick();
        const bool handled = pumpMessagesUntil ([&] { return clickHandled; });
        button.onClick = nullptr;
        ASSERT_TRUE (handled) << button.getButtonText();
    }

    bool isOn (WizardPage& page) const { return wizard->getCurrentPage() == &page; }

    bool settleNextEnabled (bool enabled)
    {
        return pumpMessagesUntil ([&] { return wizard->getNextButton().isEnabled() == enabled; });
    }

    void tickConfirmation()
    {
        auto* tick = findChild<juce::ToggleButton> (wizard->getConfirmPage());
        ASSERT_NE (tick, nullptr);
        click (*tick);
        ASSERT_TRUE (settleNextEnabled (tick->getToggleState()));
    }

    // Welcome -> device page, with one device preselected, -> version filter
    // -> version page -> confirmation, ticked.
    void walkToTickedConfirmation()
    {
        click (wizard->getNextButton());
        ASSERT_TRUE (isOn (wizard->getSelectDevicePage()));
        ASSERT_TRUE (settleNextEnabled (true));
        click (wizard->getNextButton());
        ASSERT_TRUE (isOn (wizard->getSelectVersionFilterPage()));
        click (wizard->getNextButton());
        ASSERT_TRUE (isOn (wizard->getSelectUpdatePage()));
        ASSERT_TRUE (settleNextEnabled (true));
        click (wizard->getNextButton());
        ASSERT_TRUE (isOn (wizard->getConfirmPage()));
        if (!wizard->getConfirmPage().isConfirmed())
            tickConfirmation();
    }

    void expectResults (const juce::String& caption, const juce::String& description,
                        const juce::String& details)
    {
        ASSERT_TRUE (isOn (wizard->getResultsPage()));
        EXPECT_EQ (wizard->getCaptionLabel().getText(), caption);
        EXPECT_EQ (wizard->getDescriptionLabel().getText(), description);
        EXPECT_EQ (wizard->getResultsPage().getDetails(), details);

        const bool succeeded = caption == "Update Succeeded";
        EXPECT_FALSE (wizard->getNextButton().isVisible());
        EXPECT_TRUE (wizard->getDoneButton().isShowing());
        EXPECT_TRUE (wizard->getDoneButton().isEnabled());
        EXPECT_FALSE (wizard->getBackButton().isEnabled());
        EXPECT_EQ (wizard->getStartOverButton().isVisible(), !succeeded);
        EXPECT_TRUE (wizard->getStartOverButton().isEnabled());
    }

    juce::File folder, targetsFile, imageFile;
    const juce::MemoryBlock image =
        FirmwareImageBuilder().record (0x0000, 0x400).record (0x4000, 0x123).buildMemoryBlock();
    juce::StringArray sources;
    int quitRequests = 0;
    // The keys the wizard's targets files must be signed by; none, as in a development build.
    std::vector<MinisignPublicKey> trustedKeys;

    VirtualMidiPorts ports;
    std::vector<std::unique_ptr<EmulatedDevice>> devices;
    std::unique_ptr<UpdateWizard> wizard;
};
} // namespace UpdateWizardFixture
