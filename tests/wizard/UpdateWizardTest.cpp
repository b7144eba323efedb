/*
 * Puts a real UpdateWizard on the desktop over virtual MIDI ports with emulated devices plugged
 * in, and drives it page by page the way a user would. Each case writes its own targets XML and
 * firmware image into a temporary folder, clicks buttons, and pumps messages until each click's
 * handling has returned. The fixture owns the ports, devices and wizard, and startAfresh must run
 * between the rounds of a looping test so that only that round's devices answer. ActionWhen acts
 * from a timer because click blocks while a page sits in its modal loop. Standalone tests cover
 * the no-cache time stamp, URL escaping and painting, and the quit suite is kept last.
 */
#include "WorkerTestSupport.h"

#include "app/DemoPorts.h"

#include "device/CommTargetException.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/VirtualMidiPorts.h"
#include "tests/support/FirmwareImageBuilder.h"
#include "tests/support/HttpTestServer.h"
#include "wizard/UpdateWizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace WorkerTestSupport;

namespace
{
// These three texts are the exact details the results page must show; the tests compare them
// character for character, so any change to the wizard's wording has to be made here too.
const char* const noDevicesText =
    "Please verify that a compatible device is:\n\t-Connected to your computer\n\t-"
    "Powered on\n\t-Not being used by another application";
const char* const unableToConnectText =
    "A connection to the remote server could not be established. The server may be temporarily unavailable "
    "or you may need to manually connect to the internet first.";
const char* const noUpdatesText =
    "There are no updates available for your device at this time. Please check back periodically.";

// A revision as the targets file lists it.
struct TestRevision
{
    juce::String version;
    juce::String imageUrl;
    // When empty, writeTargets leaves out the SpecialPostInstructions attribute altogether.
    juce::String postInstructions;
};

// Runs action once, on the message thread, as soon as condition holds: for
// clicks that must land while the wizard's own code sits in a modal loop.
class ActionWhen : private juce::Timer
{
public:
    // The timer fires from whatever dispatch loop is running, a page's modal loop included, so the
    // condition is polled every 5 ms even while click() is still waiting.
    ActionWhen (std::function<bool()> conditionToWaitFor, std::function<void()> actionToRun)
        : condition (std::move (conditionToWaitFor))
        , action (std::move (actionToRun))
    {
        startTimer (5);
    }

    ~ActionWhen() override { stopTimer(); }

    bool hasRun() const noexcept { return done; }

private:
    void timerCallback() override
    {
        if (!condition())
            return;

        // The timer is stopped and done is set before the action runs, so even an action that
        // pumps messages itself cannot fire the action a second time.
        stopTimer();
        done = true;
        action();
    }

    std::function<bool()> condition;
    std::function<void()> action;
    // Tests read this afterwards to prove that the action really ran, and that the flow did not
    // reach its end some other way.
    bool done = false;
};

// The first component of type T among parent's descendants whose text
// matches, depth first; any text when text is empty.
template <typename T> T* findChild (juce::Component& parent)
{
    // The search is preorder: a child, then everything under it, then the next child. With several
    // matches, the first in that order wins.
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;

        if (auto* found = findChild<T> (*child))
            return found;
    }

    // Callers ASSERT_NE on the result, so an absent control fails the case instead of crashing it.
    return nullptr;
}

// A wizard on screen, over virtual MIDI ports with emulated devices plugged
// in, fetching its targets file from a folder of its own.
class UpdateWizardTest : public ::testing::Test
{
protected:
    UpdateWizardTest()
    {
        // A fresh Uuid gives each fixture its own folder, so no run sees another run's targets
        // file or image; the destructor removes the folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarnfield-wizard-" + juce::Uuid().toString());
        folder.createDirectory();
        targetsFile = folder.getChildFile ("UpdateTargets.xml");
        imageFile = folder.getChildFile ("firmware.bin");
        // The image is written as soon as the fixture is built, and newerRevision points at it by
        // full path, so the wizard reads it as a local file.
        imageFile.replaceWithData (image.getData(), image.getSize());
        // This is what the wizard's source callback returns unless a case replaces it.
        sources = {targetsFile.getFullPathName()};
    }

    ~UpdateWizardTest() override
    {
        // startAfresh runs first, so the wizard is gone and the devices are unplugged before the
        // folder they read from is deleted.
        startAfresh();
        folder.deleteRecursively();
    }

    // Closes the wizard and pulls every emulated device's cables, so that the
    // next case finds only its own devices.
    void startAfresh()
    {
        // The wizard goes first, so no page is still talking to a device when its cables are
        // pulled.
        wizard.reset();

        for (auto& device : devices)
            device->unplug();

        devices.clear();
        // Cases point sources at missing files or server URLs, so the next round must start from
        // the local targets file again.
        sources = {targetsFile.getFullPathName()};
    }

    // Plugs an emulated device into the ports under portName.
    EmulatedDevice& plugDevice (const juce::String& portName, uint8_t deviceId = 0x10)
    {
        // The three numbers match the FamilyID, ProductID and UpdateProductID that writeTargets
        // writes, which is what makes the device answer as the listed product.
        auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
        // The default of 0x10 is used for one device; SeveralDevicesWaitForAChoice passes 0x11 for
        // the second so the two differ.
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

        // The attribute is written only when it is non-empty, so a product without instructions
        // carries no attribute at all. That is the case where the wizard skips the instructions
        // page.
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
        }

        auto* portList = product->createNewChildElement ("Ports");
        // Only one port is listed. NoDeviceAnswers lists "Nowhere", where no emulated device is
        // plugged in.
        portList->createNewChildElement ("Port")->setAttribute ("Name", portName);

        // A failed ASSERT here returns only from this helper, as gtest does; the failure is still
        // recorded against the case.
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
        // With no port system given, the fixture's virtual ports are used. The quit callback only
        // counts, so tests can see how often a quit was asked for without the process stopping.
        wizard = std::make_unique<UpdateWizard> (
            portSystem != nullptr ? *portSystem : ports, [this] { return sources; },
            [this] { ++quitRequests; });
        // The wizard is put on the desktop so that isShowing holds, which click() requires, and so
        // that the modal loops run as they do on screen.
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
        // JUCE calls onClick after clicked() and every button listener have returned, so when the
        // flag flips, any modal loop the click opened has ended. Any onClick the button had is
        // replaced while the click runs.
        button.onClick = [&clickHandled] { clickHandled = true; };
        button.triggerClick();
        // Messages are pumped for up to patienceMs; a click whose handling never returns fails
        // here instead of hanging the run.
        const bool handled = pumpMessagesUntil ([&] { return clickHandled; });
        // This is cleared before the assert, so no lambda is left holding a reference to the local
        // flag once this function returns.
        button.onClick = nullptr;
        ASSERT_TRUE (handled) << button.getButtonText();
    }

    bool isOn (WizardPage& page) const { return wizard->getCurrentPage() == &page; }

    // Next's enabled state can change asynchronously, for example after a sendNotificationAsync
    // selection, so this polls until it matches instead of reading it once.
    bool settleNextEnabled (bool enabled)
    {
        return pumpMessagesUntil ([&] { return wizard->getNextButton().isEnabled() == enabled; });
    }

    void tickConfirmation()
    {
        auto* tick = findChild<juce::ToggleButton> (wizard->getConfirmPage());
        ASSERT_NE (tick, nullptr);
        click (*tick);
        // The tick's new state decides the expected Next state: ticked means enabled, unticked
        // means disabled.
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
        // After a Back, the confirmation can already be ticked; clicking it again would untick it.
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

        // Only this exact caption counts as success, and Start Over must be visible on every other
        // result.
        const bool succeeded = caption == "Update Succeeded";
        EXPECT_FALSE (wizard->getNextButton().isVisible());
        EXPECT_TRUE (wizard->getDoneButton().isShowing());
        EXPECT_TRUE (wizard->getDoneButton().isEnabled());
        EXPECT_FALSE (wizard->getBackButton().isEnabled());
        EXPECT_EQ (wizard->getStartOverButton().isVisible(), !succeeded);
        EXPECT_TRUE (wizard->getStartOverButton().isEnabled());
    }

    juce::File folder, targetsFile, imageFile;
    // This is built once per fixture; tests compare the emulated flash with this block, and an
    // empty difference description means they match.
    const juce::MemoryBlock image =
        FirmwareImageBuilder().record (0x0000, 0x400).record (0x4000, 0x123).buildMemoryBlock();
    juce::StringArray sources;
    int quitRequests = 0;

    VirtualMidiPorts ports;
    std::vector<std::unique_ptr<EmulatedDevice>> devices;
    std::unique_ptr<UpdateWizard> wizard;
};

TEST_F (UpdateWizardTest, TypicalUpdateWritesTheImageAndEndsInSuccess)
{
    auto& device = plugDevice ("Emulated MIDI 1");
    writeTargets ({newerRevision()});
    makeWizard();

    EXPECT_TRUE (isOn (wizard->getWelcomePage()));
    EXPECT_FALSE (wizard->getBackButton().isEnabled());
    EXPECT_FALSE (wizard->getStartOverButton().isVisible());
    EXPECT_EQ (wizard->getWidth(), 400);
    // The wizard's own size is 400 by 272; UpdateWizardPaintTest shows the layout stays put when
    // the window is larger.
    EXPECT_EQ (wizard->getHeight(), 272);

    walkToTickedConfirmation();
    EXPECT_TRUE (wizard->getConfirmPage().getQuestion().startsWith (
        "Are you sure you want to update the device: Bench Synth"));
    EXPECT_TRUE (wizard->getConfirmPage().getQuestion().endsWith (" to firmware version 1.30?"));

    click (wizard->getNextButton());

    expectResults ("Update Succeeded", "The update completed successfully",
                   "Your device is now ready to use");
    EXPECT_EQ (wizard->getLastResult(), UpdateResult::updateSucceeded);
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");

    // Done calls the quit callback exactly once.
    click (wizard->getDoneButton());
    EXPECT_EQ (quitRequests, 1);
}

TEST_F (UpdateWizardTest, InstructionsPageIsShownOnlyForProductsWithInstructions)
{
    // Both rounds set post-instructions, so the results details show them whether or not the
    // pre-update page appears.
    for (const juce::String instructions : {"", "Hold SHIFT while powering on."})
    {
        SCOPED_TRACE (instructions);
        // The fixture constructor runs once per test, so each round starts over by hand.
        startAfresh();
        plugDevice ("Emulated MIDI 1");
        writeTargets ({newerRevision ("Power the device off and on again.")}, instructions);
        makeWizard();

        walkToTickedConfirmation();
        click (wizard->getNextButton());

        if (instructions.isNotEmpty())
        {
            ASSERT_TRUE (isOn (wizard->getPreUpdateInstructionsPage()));
            EXPECT_EQ (wizard->getPreUpdateInstructionsPage().getInstructions(), instructions);
            EXPECT_TRUE (wizard->getBackButton().isEnabled());

            // Back from the instructions returns to a confirmation that still names 1.30. Because
            // the tick survives, Next is enabled again without ticking.
            click (wizard->getBackButton());
            ASSERT_TRUE (isOn (wizard->getConfirmPage()));
            EXPECT_TRUE (wizard->getConfirmPage().getQuestion().endsWith ("version 1.30?"));
            ASSERT_TRUE (settleNextEnabled (true));
            click (wizard->getNextButton());
            ASSERT_TRUE (isOn (wizard->getPreUpdateInstructionsPage()));
            click (wizard->getNextButton());
        }

        expectResults ("Update Succeeded", "The update completed successfully",
                       "Power the device off and on again.");
        EXPECT_EQ (devices.back()->describeFlashDifferencesFrom (image), "");
    }
}

TEST_F (UpdateWizardTest, EveryFailureEndsOnItsResultsPage)
{
    HttpTestServer server;

    struct Case
    {
        const char* name;
        // Sets up sources, targets file and devices.
        std::function<void()> prepare;
        bool reachesConfirmation;
        const char* caption;
        const char* description;
        juce::String details;
    };

    // A path that never exists is listed before the server URL, so the wizard has no local file
    // and must ask the server.
    const juce::String missingFile = folder.getChildFile ("Missing.xml").getFullPathName();

    const Case cases[] = {
        {"TargetsFileDoesNotParse", [&] { targetsFile.replaceWithText ("<Config><Brnad/></Config>"); }, false,
         "Invalid Targets File", "The downloaded targets file is corrupt or invalid",
         "Invalid element encountered. Expecting Brand"},
        {"ServerAnswersWithHtml",
         [&] {
             // The server answers this path with HTML, which the wizard reports with the same
             // connection texts as a refused connection.
             sources = {missingFile, server.urlFor ("/html-error")};
         },
         false, "Unable to Connect", "A server connection could not be established", unableToConnectText},
        {"ServerRefusesConnection",
         [&] {
             sources = {missingFile, server.refusedUrl()};
         },
         false, "Unable to Connect", "A server connection could not be established", unableToConnectText},
        {"NoDeviceAnswers", [&] { writeTargets ({newerRevision()}, {}, "Nowhere"); }, false,
         "No Devices Were Found", "No supported devices were detected", noDevicesText},
        {"NothingNewer",
         [&]
         {
             plugDevice ("Emulated MIDI 1");
             writeTargets ({{"1.00", imageFile.getFullPathName(), {}}});
         },
         false, "No Updates Were Found", "Your device's firmware is already up to date", noUpdatesText},
        {"ImageIsNotAnImage",
         [&]
         {
             plugDevice ("Emulated MIDI 1");
             // Here the image is fetched only after the confirmation, so the case walks that far;
             // a bad image is reported with the connection texts.
             writeTargets ({{"1.30", server.urlFor ("/file/64"), {}}});
         },
         true, "Unable to Connect", "A server connection could not be established", unableToConnectText},
        {"DeviceRefusesUpdateMode",
         [&]
         {
             // The device refuses with 11, and the expected details are built from
             // CommTargetException with the same 11. That way the text follows the exception's own
             // formatting.
             plugDevice ("Emulated MIDI 1")
                 .setEnterUpdateBehaviour (EmulatedDevice::EnterUpdateBehaviour::Refuse, 11);
             writeTargets ({newerRevision()});
         },
         true, "Update Failed", "A failure occurred while updating the device's firmware",
         CommTargetException (0x71, 11).what()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAfresh();
        c.prepare();
        makeWizard();

        if (c.reachesConfirmation)
        {
            walkToTickedConfirmation();
            click (wizard->getNextButton());
        }
        else
        {
            click (wizard->getNextButton());
            // When the scan finds a device but nothing newer, the device page comes first, and two
            // more Nexts pass the filter page to reach the results; every other failure lands on
            // the results at the first Next.
            if (isOn (wizard->getSelectDevicePage()))
            {
                click (wizard->getNextButton());
                click (wizard->getNextButton());
            }
        }

        expectResults (c.caption, c.description, c.details);
    }
}

TEST_F (UpdateWizardTest, CancelDuringEachSlowStepEndsInUpdateCancelled)
{
    HttpTestServer server;
    // The server feeds this slowly enough that Cancel lands while the transfer is still running.
    const auto slowUrl = server.urlFor ("/slow/409600/1024/100");

    struct Case
    {
        const char* name;
        bool cancelDuringScan;
        bool cancelDuringDownload;
    };

    const Case cases[] = {
        {"TargetsDownload", false, false}, {"Scan", true, false}, {"ImageDownload", false, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAfresh();

        auto& device = plugDevice ("Emulated MIDI 1");
        // Only the image-download case uses the slow URL for the image; the others use the
        // fixture's local file.
        writeTargets ({{"1.30", c.cancelDuringDownload ? slowUrl : imageFile.getFullPathName(), {}}});

        // For the targets-download case, the slow URL is the only source, so the scan page waits
        // on it.
        if (!c.cancelDuringScan && !c.cancelDuringDownload)
            sources = {slowUrl};

        // A silent device never answers, so the scan is still waiting when Cancel comes.
        if (c.cancelDuringScan)
            device.setSilent (true);

        makeWizard();
        // The targets download and the scan both run behind the scan page; only the image download
        // has a page of its own.
        auto& pageToCancel = c.cancelDuringDownload
                                 ? static_cast<WizardPage&> (wizard->getDownloadImagePage())
                                 : static_cast<WizardPage&> (wizard->getScanPage());
        // For the scan, the wait is for "Scanning..." so that Cancel lands during the device scan
        // rather than the targets fetch. For the others, the wait is for the caption the page has
        // now, before it runs.
        const juce::String awaitedCaption = c.cancelDuringScan ? "Scanning..." : pageToCancel.getCaption();

        // The action is set up before the click, because click() blocks until the modal loop ends;
        // Cancel can only come from this timer inside that loop.
        ActionWhen cancel (
            [&]
            { return pageToCancel.isCurrentlyModal (false) && pageToCancel.getCaption() == awaitedCaption; },
            [&]
            {
                if (auto* button = findButton (pageToCancel, "Cancel"))
                    button->triggerClick();
            });

        if (c.cancelDuringDownload)
            walkToTickedConfirmation();

        click (wizard->getNextButton());

        EXPECT_TRUE (cancel.hasRun());
        expectResults ("Update Cancelled", "The update process was aborted", "");
        // A cancelled update must not leave the device in update mode.
        EXPECT_FALSE (device.isInUpdateMode());
    }
}

TEST_F (UpdateWizardTest, LocalTargetsFileIsUsedWithoutAskingTheServer)
{
    HttpTestServer server;
    plugDevice ("Emulated MIDI 1");
    writeTargets ({newerRevision()});
    sources = {targetsFile.getFullPathName(), server.urlFor ("/html-error")};
    makeWizard();

    click (wizard->getNextButton());

    EXPECT_TRUE (isOn (wizard->getSelectDevicePage()));
    EXPECT_EQ (wizard->getNumDevices(), 1);
    // An empty last-request path means the server was never contacted.
    EXPECT_TRUE (server.fetchLastRequest().path.isEmpty());
}

TEST_F (UpdateWizardTest, SeveralDevicesWaitForAChoice)
{
    plugDevice ("Emulated MIDI 1", 0x10);
    plugDevice ("Emulated MIDI 2", 0x11);
    writeTargets ({newerRevision()});
    makeWizard();

    click (wizard->getNextButton());
    ASSERT_TRUE (isOn (wizard->getSelectDevicePage()));
    EXPECT_EQ (wizard->getNumDevices(), 2);
    // Messages run for 100 ms first, so any asynchronous enabling would already have happened;
    // with two devices, none is chosen for the user.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (wizard->getNextButton().isEnabled());
    EXPECT_TRUE (wizard->getBackButton().isEnabled());

    auto* choice = findChild<juce::ComboBox> (wizard->getSelectDevicePage());
    ASSERT_NE (choice, nullptr);
    choice->setSelectedItemIndex (1, juce::sendNotificationAsync);
    EXPECT_TRUE (settleNextEnabled (true));
}

TEST_F (UpdateWizardTest, VersionListFollowsTheFilterModeAfterBack)
{
    plugDevice ("Emulated MIDI 1");
    writeTargets ({{"1.00", imageFile.getFullPathName(), {}}, newerRevision()});
    makeWizard();

    walkToTickedConfirmation();
    auto* choice = findChild<juce::ComboBox> (wizard->getSelectUpdatePage());
    ASSERT_NE (choice, nullptr);
    // By default only the latest newer revision is listed, so 1.00 is hidden and one entry remains
    // of two.
    EXPECT_EQ (choice->getNumItems(), 1);

    // Back to the filter page, all versions, forward again.
    click (wizard->getBackButton());
    ASSERT_TRUE (isOn (wizard->getSelectUpdatePage()));
    click (wizard->getBackButton());
    ASSERT_TRUE (isOn (wizard->getSelectVersionFilterPage()));
    auto* allVersions = findButton (wizard->getSelectVersionFilterPage(), "Show all available versions");
    ASSERT_NE (allVersions, nullptr);
    click (*allVersions);
    ASSERT_FALSE (wizard->getSelectVersionFilterPage().isOnlyLatestNewer());
    click (wizard->getNextButton());

    ASSERT_TRUE (isOn (wizard->getSelectUpdatePage()));
    EXPECT_EQ (choice->getNumItems(), 2);
    // In a two-entry list nothing is preselected, so Next waits for a choice.
    EXPECT_TRUE (settleNextEnabled (false));

    choice->setSelectedItemIndex (0, juce::sendNotificationAsync);
    ASSERT_TRUE (settleNextEnabled (true));
    click (wizard->getNextButton());
    EXPECT_TRUE (wizard->getConfirmPage().getQuestion().endsWith ("version 1.00?"));

    // The tick survives, so Next is usable at once; Back rebuilds the list and
    // drops the choice of a two-entry list.
    EXPECT_TRUE (wizard->getNextButton().isEnabled());
    click (wizard->getBackButton());
    EXPECT_EQ (choice->getNumItems(), 2);
    EXPECT_TRUE (settleNextEnabled (false));
}

TEST_F (UpdateWizardTest, StartOverReleasesTheDevicesAndScansAgain)
{
    auto& device = plugDevice ("Emulated MIDI 1");
    writeTargets ({{"1.00", imageFile.getFullPathName(), {}}});
    makeWizard();

    click (wizard->getNextButton());
    click (wizard->getNextButton());
    click (wizard->getNextButton());
    expectResults ("No Updates Were Found", "Your device's firmware is already up to date", noUpdatesText);
    // The identify count taken here later proves that Start Over scans again instead of reusing
    // the earlier results.
    const int identificationsBefore = device.countCommands (EmulatedDevice::identifyCommand);
    EXPECT_GT (identificationsBefore, 0);

    click (wizard->getStartOverButton());
    EXPECT_TRUE (isOn (wizard->getWelcomePage()));
    // Start Over releases the devices it found, so the count drops to 0.
    EXPECT_EQ (wizard->getNumDevices(), 0);
    EXPECT_FALSE (wizard->getBackButton().isEnabled());
    EXPECT_TRUE (wizard->getNextButton().isShowing());
    EXPECT_FALSE (wizard->getStartOverButton().isVisible());

    click (wizard->getNextButton());
    EXPECT_TRUE (isOn (wizard->getSelectDevicePage()));
    EXPECT_GT (device.countCommands (EmulatedDevice::identifyCommand), identificationsBefore);

    // Back from the device page also returns to Welcome and releases the devices again.
    click (wizard->getBackButton());
    EXPECT_TRUE (isOn (wizard->getWelcomePage()));
    EXPECT_EQ (wizard->getNumDevices(), 0);
}

TEST_F (UpdateWizardTest, DemoDeviceIsUpdatedFromTheDemoCatalogue)
{
    // DemoPorts supplies its own targets file, image and device; its product has pre-update
    // instructions, which is why that page appears.
    DemoPorts demoPorts;
    sources = {demoPorts.getTargetsFile().getFullPathName()};
    makeWizard (&demoPorts);

    walkToTickedConfirmation();
    click (wizard->getNextButton());
    ASSERT_TRUE (isOn (wizard->getPreUpdateInstructionsPage()));
    click (wizard->getNextButton());

    expectResults ("Update Succeeded", "The update completed successfully",
                   "The demo device now runs version 1.30.");
    juce::MemoryBlock demoImage;
    ASSERT_TRUE (demoPorts.getImageFile().loadFileAsData (demoImage));
    EXPECT_EQ (demoPorts.getDevice().describeFlashDifferencesFrom (demoImage), "");
    // The wizard is destroyed here, while demoPorts, which it was built over, still exists; the
    // fixture's destructor runs only after demoPorts is gone.
    wizard.reset();
}

TEST (UpdateWizardTimeStampTest, TargetsUrlCarriesTheEscapedLocalTime)
{
    struct Case
    {
        juce::Time when;
        const char* expectedSuffix;
    };

    // The hour is turned into 12-hour form: 13:05:09 becomes 1:05:09 pm, hour 0 becomes 12 am,
    // 12:59:59 stays pm and 11:00:01 is am. Spaces become + and colons %3a.
    const Case cases[] = {
        {juce::Time (2026, 11, 7, 13, 5, 9, 0, true), "?nocache=7+Dec+2026+1%3a05%3a09+pm"},
        {juce::Time (2026, 0, 31, 0, 0, 0, 0, true), "?nocache=31+Jan+2026+12%3a00%3a00+am"},
        {juce::Time (2027, 5, 1, 12, 59, 59, 0, true), "?nocache=1+Jun+2027+12%3a59%3a59+pm"},
        {juce::Time (2027, 5, 1, 11, 0, 1, 0, true), "?nocache=1+Jun+2027+11%3a00%3a01+am"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateWizard::addNoCacheTimeStamp ("https://host/u.xml", c.when),
                   juce::String ("https://host/u.xml") + c.expectedSuffix);
}

TEST (UpdateWizardTimeStampTest, EscapingKeepsOnlyTheSafeCharacters)
{
    // Letters, digits and _-$.*!'(), pass through unchanged, and a space becomes +.
    EXPECT_EQ (UpdateWizard::escapeForUrl ("aZ09_-$.*!'(), "), "aZ09_-$.*!'(),+");
    // Every other character becomes % followed by two lowercase hex digits.
    EXPECT_EQ (UpdateWizard::escapeForUrl (":/?&=%\t~"), "%3a%2f%3f%26%3d%25%09%7e");
    // A two-byte UTF-8 character is escaped byte by byte.
    EXPECT_EQ (UpdateWizard::escapeForUrl (juce::String::fromUTF8 ("\xc3\xa9")), "%c3%a9");
}

TEST (UpdateWizardPaintTest, PaintsTheBackgroundAndTheLineAroundThePageArea)
{
    VirtualMidiPorts ports;
    UpdateWizard wizard (ports, [] { return juce::StringArray(); });
    // The canvas is cleared to transparent and is larger than the wizard, so every pixel checked
    // below comes from paint alone.
    juce::Image snapshot (juce::Image::ARGB, 402, 300, true);
    juce::Graphics g (snapshot);
    wizard.paint (g);

    EXPECT_EQ (snapshot.getPixelAt (1, 1).getARGB(), 0xFF313131u);
    // The line is checked just outside the page holder's bounds of 0, 62, 400, 200: y 61 is one
    // row above its top, and y 262 is 62 plus 200, the first row below it.
    EXPECT_EQ (snapshot.getPixelAt (10, 61).getARGB(), 0xFF4C4C62u);
    EXPECT_EQ (snapshot.getPixelAt (399, 262).getARGB(), 0xFF4C4C62u);
    EXPECT_EQ (snapshot.getPixelAt (10, 263).getARGB(), 0xFF313131u);

    // The window's size does not move the children.
    const auto nextBounds = wizard.getNextButton().getBounds();
    // Growing the wizard to 402 by 300 must leave Next at y 270 and the page holder where it was,
    // so the layout is fixed rather than following the size.
    wizard.setSize (402, 300);
    EXPECT_EQ (wizard.getNextButton().getBounds(), nextBounds);
    EXPECT_EQ (wizard.getNextButton().getY(), 270);
    EXPECT_EQ (wizard.getPageHolder().getBounds(), juce::Rectangle<int> (0, 62, 400, 200));
}

// A quit request stops the message loop of the whole process for good, so this
// suite must stay the last one in the file (ctest runs every test in a process
// of its own anyway).
using UpdateWizardQuitTest = UpdateWizardTest;

TEST_F (UpdateWizardQuitTest, QuitDuringProgrammingWaitsForTheUpdateToEnd)
{
    auto& device = plugDevice ("Emulated MIDI 1");
    writeTargets ({newerRevision()});
    makeWizard();
    walkToTickedConfirmation();

    // At cable speed the update is still writing when the quit request comes.
    device.setLinkBytesPerSecond (EmulatedDevice::dinMidiBytesPerSecond);
    // The quit fires only once the programming page is modal and at least one write command has
    // reached the device, so it lands in the middle of the write.
    ActionWhen quit (
        [&]
        {
            return wizard->getProgramDevicePage().isCurrentlyModal (false) &&
                   device.countCommands (EmulatedDevice::writeCommand) > 0;
        },
        [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });

    click (wizard->getNextButton());

    // The click still returns and the results show success with a matching flash, so the update
    // ran to its end despite the quit.
    EXPECT_TRUE (quit.hasRun());
    EXPECT_TRUE (isOn (wizard->getResultsPage()));
    EXPECT_EQ (wizard->getLastResult(), UpdateResult::updateSucceeded);
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");
}
} // namespace
