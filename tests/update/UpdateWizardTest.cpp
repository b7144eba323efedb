/*
 * Drives the update wizard end to end as a user would, over virtual MIDI ports with emulated
 * devices, targets files written to a temporary folder and a local HTTP test server, then checks
 * the results page, the device's flash and its command log. Each test plugs devices, writes the
 * targets file, builds the wizard through the fixture and clicks through the pages. Loops over
 * cases call startAfresh so that each case sees only its own devices and wizard. Slow steps are
 * interrupted through ActionWhen objects, each pairing a condition on the wizard's state with an
 * action: Cancel, a quit request or stopping the dispatch loop. Tests that stop the dispatch loop
 * are kept in their own suites at the end.
 */
#include "UpdateWizardFixture.h"

#include "catalogue/ImageIntegrity.h"
#include "demo/DemoPorts.h"
#include "device/CommTargetException.h"
#include "device/DeviceProtocol.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/VirtualMidiPorts.h"
#include "platform/Sha256.h"
#include "tests/support/FirmwareImageBuilder.h"
#include "tests/support/HttpTestServer.h"
#include "update/UpdateWizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace UpdateWizardFixture;

namespace
{
// The plain path: one device, one revision newer than the device's own, and the local image file.
// The device's flash must then match the image exactly, and Done must hand the quit to the host.
TEST_F (UpdateWizardTest, TypicalUpdateWritesTheImageAndEndsInSuccess)
{
    auto& device = plugDevice ("Emulated MIDI 1");
    writeTargets ({newerRevision()});
    makeWizard();

    // On the welcome page there is nothing to go back to, and Start Over is hidden.
    EXPECT_TRUE (isOn (wizard->getWelcomePage()));
    EXPECT_FALSE (wizard->getBackButton().isEnabled());
    EXPECT_FALSE (wizard->getStartOverButton().isVisible());
    // The window has a fixed size of 400 by 272.
    EXPECT_EQ (wizard->getWidth(), 400);
    EXPECT_EQ (wizard->getHeight(), 272);

    walkToTickedConfirmation();
    // The question names the product from the targets file and ends with the chosen revision's
    // version.
    EXPECT_TRUE (wizard->getConfirmPage().getQuestion().startsWith (
        "Are you sure you want to update the device: Bench Synth"));
    EXPECT_TRUE (wizard->getConfirmPage().getQuestion().endsWith (" to firmware version 1.30?"));

    click (wizard->getNextButton());

    expectResults ("Update Succeeded", "The update completed successfully",
                   "Your device is now ready to use");
    EXPECT_EQ (wizard->getLastResult(), UpdateResult::updateSucceeded);
    // An empty description from describeFlashDifferencesFrom means the flash holds the image byte
    // for byte.
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");

    click (wizard->getDoneButton());
    // quitRequests counts calls of the quit callback that makeWizard passes in, so Done must call
    // it exactly once.
    EXPECT_EQ (quitRequests, 1);
}

// The catalogue's size and hash of the image decide before the device is
// touched: the identification and version read of the scan are all it sees.
TEST_F (UpdateWizardTest, ImageTheCatalogueDoesNotDescribeNeverReachesTheDevice)
{
    // The digest of the image actually served, used both to build a wrong case and as the good
    // hash.
    const auto imageHash = Sha256::hexDigestOf (image.getData(), image.getSize());
    // A digest of five unrelated bytes, which cannot match the image's digest.
    const auto otherHash = Sha256::hexDigestOf ("other", 5);
    const juce::String imageSize (image.getSize());

    struct Case
    {
        const char* name;
        juce::String sha256;
        juce::String size;
        juce::String details;
    };

    // Each case gets one thing wrong. The first has a wrong hash and no size at all. The second
    // has the right hash and a size one byte too big. The expected details quote the first 12 hex
    // digits of each hash, followed by "...".
    const Case cases[] = {
        {"OtherHash",
         otherHash,
         {},
         "The firmware image is damaged: expected SHA-256 " + otherHash.substring (0, 12) + "..., received " +
             imageHash.substring (0, 12) + "..."},
        {"OtherSize", imageHash, juce::String (image.getSize() + 1),
         "The firmware image has the wrong size: expected " + juce::String (image.getSize() + 1) +
             " bytes, received " + imageSize + " bytes"},
    };

    // Each pass plugs a fresh device and builds a fresh wizard, and the startAfresh call at its
    // end removes both before the next pass.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& device = plugDevice ("Emulated MIDI 1");
        writeTargets ({{"1.30", imageFile.getFullPathName(), {}, c.sha256, c.size}});
        makeWizard();
        walkToTickedConfirmation();
        click (wizard->getNextButton());

        expectResults ("Update Failed", "A failure occurred while updating the device's firmware", c.details);

        // Only identification and version-read commands may appear in the log. Any write or
        // update-mode command would mean the image was checked after the device had been touched.
        for (const auto& command : device.getCommandLog())
            EXPECT_TRUE (command.command == DeviceProtocol::identifyCommand ||
                         command.command == DeviceProtocol::readVersionCommand)
                << "command 0x" << juce::String::toHexString (command.command);

        // A non-empty difference proves that nothing of the image reached the flash.
        EXPECT_NE (device.describeFlashDifferencesFrom (image), "");
        startAfresh();
    }

    // The same image with its true size and hash is written.
    auto& device = plugDevice ("Emulated MIDI 1");
    // The upper-cased hash still passes, so the hash comparison must not depend on letter case.
    writeTargets ({{"1.30", imageFile.getFullPathName(), {}, imageHash.toUpperCase(), imageSize}});
    makeWizard();
    walkToTickedConfirmation();
    click (wizard->getNextButton());
    expectResults ("Update Succeeded", "The update completed successfully",
                   "Your device is now ready to use");
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");
}

// With empty instructions, writeTargets leaves out SpecialPreInstructions, so the first pass must
// go straight from confirmation to results. The second pass must stop on the instructions page.
TEST_F (UpdateWizardTest, InstructionsPageIsShownOnlyForProductsWithInstructions)
{
    for (const juce::String instructions : {"", "Hold SHIFT while powering on."})
    {
        SCOPED_TRACE (instructions);
        startAfresh();
        plugDevice ("Emulated MIDI 1");
        // The revision's post-update instructions become the results page's details in both
        // passes.
        writeTargets ({newerRevision ("Power the device off and on again.")}, instructions);
        makeWizard();

        walkToTickedConfirmation();
        click (wizard->getNextButton());

        if (instructions.isNotEmpty())
        {
            ASSERT_TRUE (isOn (wizard->getPreUpdateInstructionsPage()));
            EXPECT_EQ (wizard->getPreUpdateInstructionsPage().getInstructions(), instructions);
            EXPECT_TRUE (wizard->getBackButton().isEnabled());

            // Going Back from the instructions page must keep the chosen version and the tick, so
            // Next is usable again on the confirmation page.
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

// Each case sets up a failure at a different stage. reachesConfirmation tells whether the wizard
// gets as far as the confirmation page or fails before the version page.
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

    // A path in the test folder that is never written, so the first source always fails and the
    // wizard must fall back to the next one.
    const juce::String missingFile = folder.getChildFile ("Missing.xml").getFullPathName();

    // NoDeviceAnswers lists only a port named "Nowhere", where no device is plugged in.
    // NothingNewer offers 1.00, which is older than the device's 1.23.
    const Case cases[] = {
        {"TargetsFileDoesNotParse", [&] { targetsFile.replaceWithText ("<Config><Brnad/></Config>"); }, false,
         "Invalid Targets File", "The downloaded targets file is corrupt or invalid",
         "Invalid element encountered. Expecting Brand"},
        {"ServerAnswersWithHtml",
         [&] {
             // The missing local file comes first, so only the server is asked. Its HTML answer
             // must count as a failed connection, not as an invalid targets file.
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
             // The image comes from the test server's file route, and the failure is expected only
             // after confirmation, reported as a failed connection.
             writeTargets ({{"1.30", server.urlFor ("/file/64"), {}}});
         },
         true, "Unable to Connect", "A server connection could not be established", unableToConnectText},
        {"DeviceRefusesUpdateMode",
         [&]
         {
             // The device refuses update mode with 11. The expected details are the text of a
             // CommTargetException built with that same 11.
             plugDevice ("Emulated MIDI 1")
                 .setEnterUpdateBehaviour (EmulatedDevice::EnterUpdateBehaviour::Refuse, 11);
             writeTargets ({newerRevision()});
         },
         true, "Update Failed", "A failure occurred while updating the device's firmware",
         CommTargetException (0x71, 11).what()},
    };

    // startAfresh runs before prepare and resets sources to the local targets file. A case that
    // does not set sources therefore reads whatever its prepare wrote to that file.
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
            // If devices were found, the first Next stops on the device page. Two more clicks then
            // pass the device page and the version filter, and the failure shows on the way to the
            // version page.
            click (wizard->getNextButton());
            if (isOn (wizard->getSelectDevicePage()))
            {
                click (wizard->getNextButton());
                click (wizard->getNextButton());
            }
        }

        expectResults (c.caption, c.description, c.details);
    }
}

// Three slow steps, each made slow in its own way. The targets download has the slow URL as its
// only source. The scan has a silent device that never answers. The image download has the slow
// URL as the image.
TEST_F (UpdateWizardTest, CancelDuringEachSlowStepEndsInUpdateCancelled)
{
    HttpTestServer server;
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
        writeTargets ({{"1.30", c.cancelDuringDownload ? slowUrl : imageFile.getFullPathName(), {}}});

        if (!c.cancelDuringScan && !c.cancelDuringDownload)
            sources = {slowUrl};

        if (c.cancelDuringScan)
            device.setSilent (true);

        makeWizard();
        // The scan page is the modal one during both the targets download and the scan. The
        // download page is waited for only in the image case.
        auto& pageToCancel = c.cancelDuringDownload
                                 ? static_cast<WizardPage&> (wizard->getDownloadImagePage())
                                 : static_cast<WizardPage&> (wizard->getScanPage());
        // For the scan, waiting for "Scanning..." lets the targets download finish first, so the
        // scan itself is what gets cancelled. The other cases wait for the caption the page has
        // before Next is pressed.
        const juce::String awaitedCaption = c.cancelDuringScan ? "Scanning..." : pageToCancel.getCaption();

        // While the step works, none of the wizard's own buttons may be used.
        int usableWizardButtons = -1;
        // usableWizardButtons starts at -1, so an action that never ran fails the check for 0.
        ActionWhen cancel (
            [&]
            { return pageToCancel.isCurrentlyModal (false) && pageToCancel.getCaption() == awaitedCaption; },
            [&]
            {
                // The buttons are counted before Cancel is clicked, so the count reflects the
                // state while the step is still running.
                usableWizardButtons = 0;
                for (auto* button : {&wizard->getNextButton(), &wizard->getBackButton(),
                                     &wizard->getDoneButton(), &wizard->getStartOverButton()})
                    usableWizardButtons += button->isEnabled() ? 1 : 0;

                // If the page shows no Cancel button, nothing is clicked and the later results
                // check fails.
                if (auto* button = findButton (pageToCancel, "Cancel"))
                    button->triggerClick();
            });

        if (c.cancelDuringDownload)
            walkToTickedConfirmation();

        click (wizard->getNextButton());

        EXPECT_TRUE (cancel.hasRun());
        EXPECT_EQ (usableWizardButtons, 0);
        expectResults ("Update Cancelled", "The update process was aborted", "");
        // Cancelling at any of the three steps must leave the device out of update mode.
        EXPECT_FALSE (device.isInUpdateMode());
    }
}

// The readable local file comes first. The server must receive no request at all, which shows as
// an empty path on its last request.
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
    EXPECT_TRUE (server.fetchLastRequest().path.isEmpty());
}

TEST_F (UpdateWizardTest, SeveralDevicesWaitForAChoiceAndTheChosenOneIsUpdated)
{
    // Which of the two plugged-in devices each choice updated.
    std::vector<int> updated;

    for (const int choiceIndex : {0, 1})
    {
        SCOPED_TRACE (choiceIndex);
        startAfresh();
        // Two devices with different IDs on two ports, both answering to the same product.
        plugDevice ("Emulated MIDI 1", 0x10);
        plugDevice ("Emulated MIDI 2", 0x11);
        writeTargets ({newerRevision()});
        makeWizard();

        click (wizard->getNextButton());
        ASSERT_TRUE (isOn (wizard->getSelectDevicePage()));
        EXPECT_EQ (wizard->getNumDevices(), 2);
        // Running the message loop for 100 ms gives any late enabling of Next time to show. With
        // two devices found, none is preselected and Next must stay disabled.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_FALSE (wizard->getNextButton().isEnabled());
        EXPECT_TRUE (wizard->getBackButton().isEnabled());

        auto* choice = findChild<juce::ComboBox> (wizard->getSelectDevicePage());
        ASSERT_NE (choice, nullptr);
        // The notification is asynchronous, so settleNextEnabled pumps messages until the wizard
        // reacts.
        choice->setSelectedItemIndex (choiceIndex, juce::sendNotificationAsync);
        ASSERT_TRUE (settleNextEnabled (true));

        // These clicks go from the device page to the filter, then to the version page, then to
        // confirmation. The tick is needed because this wizard's confirmation page is fresh.
        click (wizard->getNextButton());
        click (wizard->getNextButton());
        ASSERT_TRUE (settleNextEnabled (true));
        click (wizard->getNextButton());
        tickConfirmation();
        click (wizard->getNextButton());
        expectResults ("Update Succeeded", "The update completed successfully",
                       "Your device is now ready to use");

        // Exactly one device was written, the whole image.
        int written = -1;
        // Finds the one device that received write commands. A second such device would trip the
        // check that written is still -1.
        for (int i = 0; i < (int)devices.size(); ++i)
        {
            if (devices[(size_t)i]->countCommands (DeviceProtocol::writeCommand) == 0)
                continue;
            EXPECT_EQ (written, -1);
            written = i;
            EXPECT_EQ (devices[(size_t)i]->describeFlashDifferencesFrom (image), "");
        }
        ASSERT_NE (written, -1);
        updated.push_back (written);
    }

    // The two choices updated two different devices.
    ASSERT_EQ (updated.size(), 2u);
    // Different indexes show that the combo box choice, not port order alone, decides which device
    // is updated.
    EXPECT_NE (updated[0], updated[1]);
}

TEST_F (UpdateWizardTest, VersionListFollowsTheFilterModeAfterBack)
{
    plugDevice ("Emulated MIDI 1");
    // 1.00 is older than the device's 1.23, and 1.30 is newer.
    writeTargets ({{"1.00", imageFile.getFullPathName(), {}}, newerRevision()});
    makeWizard();

    walkToTickedConfirmation();
    auto* choice = findChild<juce::ComboBox> (wizard->getSelectUpdatePage());
    ASSERT_NE (choice, nullptr);
    // With the default filter, only the single newest newer version is listed.
    EXPECT_EQ (choice->getNumItems(), 1);

    // Back to the filter page, all versions, forward again.
    click (wizard->getBackButton());
    // The first Back leaves confirmation for the version page, and the second reaches the filter
    // page.
    ASSERT_TRUE (isOn (wizard->getSelectUpdatePage()));
    click (wizard->getBackButton());
    ASSERT_TRUE (isOn (wizard->getSelectVersionFilterPage()));
    auto* allVersions = findButton (wizard->getSelectVersionFilterPage(), "Show all available versions");
    ASSERT_NE (allVersions, nullptr);
    click (*allVersions);
    // Clicking the radio button turns off the "only latest newer" mode.
    ASSERT_FALSE (wizard->getSelectVersionFilterPage().isOnlyLatestNewer());
    click (wizard->getNextButton());

    ASSERT_TRUE (isOn (wizard->getSelectUpdatePage()));
    // Both revisions are now listed, including the older 1.00. Nothing is selected, so Next must
    // settle disabled.
    EXPECT_EQ (choice->getNumItems(), 2);
    EXPECT_TRUE (settleNextEnabled (false));

    // Index 0 is 1.00, as the confirmation question then shows.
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
    // The identification count before Start Over is the baseline; a higher count afterwards proves
    // that a fresh scan ran.
    const int identificationsBefore = device.countCommands (DeviceProtocol::identifyCommand);
    EXPECT_GT (identificationsBefore, 0);

    // Start Over must return to the welcome page with the device list emptied.
    click (wizard->getStartOverButton());
    EXPECT_TRUE (isOn (wizard->getWelcomePage()));
    EXPECT_EQ (wizard->getNumDevices(), 0);
    EXPECT_FALSE (wizard->getBackButton().isEnabled());
    EXPECT_TRUE (wizard->getNextButton().isShowing());
    EXPECT_FALSE (wizard->getStartOverButton().isVisible());

    click (wizard->getNextButton());
    EXPECT_TRUE (isOn (wizard->getSelectDevicePage()));
    EXPECT_GT (device.countCommands (DeviceProtocol::identifyCommand), identificationsBefore);

    // Going Back from the device page to welcome also empties the device list.
    click (wizard->getBackButton());
    EXPECT_TRUE (isOn (wizard->getWelcomePage()));
    EXPECT_EQ (wizard->getNumDevices(), 0);
}

// DemoPorts is the port system here and supplies its own targets file, image and device. Its
// product has pre-update instructions, hence the extra page.
TEST_F (UpdateWizardTest, DemoDeviceIsUpdatedFromTheDemoCatalogue)
{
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
    // Destroys the wizard while demoPorts, which it was built over, still exists. Otherwise the
    // fixture's destructor would do it only after demoPorts is gone.
    wizard.reset();
}

// Uses no fixture, only a wizard with no sources, painted into a snapshot larger than the window.
TEST (UpdateWizardPaintTest, PaintsTheBackgroundAndTheLineAroundThePageArea)
{
    VirtualMidiPorts ports;
    UpdateWizard wizard (ports, [] { return juce::StringArray(); });
    juce::Image snapshot (juce::Image::ARGB, 402, 300, true);
    juce::Graphics g (snapshot);
    wizard.paint (g);

    // The probes sit at y 61, just above the page holder's top at 62, and at y 262, its bottom
    // edge (62 + 200). Background shows outside the line at (1, 1) and at y 263.
    EXPECT_EQ (snapshot.getPixelAt (1, 1).getARGB(), 0xFF313131u);
    EXPECT_EQ (snapshot.getPixelAt (10, 61).getARGB(), 0xFF4C4C62u);
    EXPECT_EQ (snapshot.getPixelAt (399, 262).getARGB(), 0xFF4C4C62u);
    EXPECT_EQ (snapshot.getPixelAt (10, 263).getARGB(), 0xFF313131u);

    // The window's size does not move the children.
    const auto nextBounds = wizard.getNextButton().getBounds();
    // The wizard is resized to the snapshot's size. Next stays at y 270 and the page holder at (0,
    // 62, 400, 200), so the layout is fixed rather than following the window.
    wizard.setSize (402, 300);
    EXPECT_EQ (wizard.getNextButton().getBounds(), nextBounds);
    EXPECT_EQ (wizard.getNextButton().getY(), 270);
    EXPECT_EQ (wizard.getPageHolder().getBounds(), juce::Rectangle<int> (0, 62, 400, 200));
}

// Counts how often it is painted; laid over a page, it is painted whenever any
// part of the page is.
class PaintCounter : public juce::Component
{
public:
    // Ignores clicks so that, laid over the page, it never takes them from the page's own
    // controls.
    PaintCounter() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics&) override { ++paints; }

    int paints = 0;
};

// A quit during programming must neither cut the write short nor freeze the
// window for the minutes a DIN-speed update takes, which invites a kill in
// the middle of a write.
TEST_F (UpdateWizardTest, QuitRequestDuringProgrammingKeepsTheWindowAliveAndQuitsAfterTheUpdate)
{
    auto& device = plugDevice ("Emulated MIDI 1");
    writeTargets ({newerRevision()});
    makeWizard();
    walkToTickedConfirmation();

    auto& page = wizard->getProgramDevicePage();
    // A rising paint count after the quit request shows that the message loop kept running during
    // the write.
    PaintCounter paintCounter;
    page.addAndMakeVisible (paintCounter);
    paintCounter.setBounds (page.getLocalBounds());

    // At cable speed the update is still writing when the quit request comes.
    device.setLinkBytesPerSecond (EmulatedDevice::dinMidiBytesPerSecond);
    // These snapshots at the moment of the quit are the baselines that stillAlive compares
    // against.
    int paintsAtQuit = 0;
    int writesAtQuit = 0;
    ActionWhen quit (
        [&]
        { return page.isCurrentlyModal (false) && device.countCommands (DeviceProtocol::writeCommand) > 0; },
        [&]
        {
            // Asking twice in a row must still produce only one quit, since quitRequests ends at
            // 1.
            wizard->requestQuit();
            wizard->requestQuit();
            paintsAtQuit = paintCounter.paints;
            writesAtQuit = device.countCommands (DeviceProtocol::writeCommand);
        });

    // Once the quit was asked for: the page is painted again while the device
    // is still written, and says that the program will close afterwards.
    bool noticeShown = false;
    int quitsWhileWriting = -1;
    ActionWhen stillAlive (
        [&]
        {
            // Requires more than two further paints and further writes after the quit, so the
            // window was repainted while programming went on.
            return quit.hasRun() && paintCounter.paints > paintsAtQuit + 2 &&
                   device.countCommands (DeviceProtocol::writeCommand) > writesAtQuit;
        },
        [&]
        {
            noticeShown = page.isClosingNoticeVisible() && page.isShowing();
            // The host's quit callback must not have been called yet: the quit waits for the
            // update to end.
            quitsWhileWriting = quitRequests;
        });

    click (wizard->getNextButton());

    EXPECT_TRUE (quit.hasRun());
    EXPECT_TRUE (stillAlive.hasRun());
    EXPECT_TRUE (noticeShown);
    EXPECT_EQ (quitsWhileWriting, 0);
    expectResults ("Update Succeeded", "The update completed successfully",
                   "Your device is now ready to use");
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");
    EXPECT_EQ (quitRequests, 1);
    // Once the deferred quit has been delivered, nothing may remain pending.
    EXPECT_FALSE (wizard->isQuitPending());

    // The counter is a local, so it is detached before it is destroyed while the page lives on.
    page.removeChildComponent (&paintCounter);
}

// A download abandoned by Cancel while it waits for a server that took the
// connection and never answers ends with the Cancel, so closing the wizard
// has nothing left to wait for.
// An image asked for over https whose server sends the download on to plain
// http is refused before anything reaches the device, and the results say
// why instead of blaming the network. Runs with the https server under
// tests/support/with-test-ca only.
TEST_F (UpdateWizardTest, AnImageRedirectedFromHttpsToHttpIsRefusedAndTheResultsSayWhy)
{
    HttpTestServer server;

    // Skips rather than fails when the test server has no trusted certificate.
    if (!server.servesHttps())
        GTEST_SKIP() << "no trusted test certificate: run under tests/support/with-test-ca";

    const auto plain = server.urlFor ("/file/100");
    // A secure URL whose answer redirects to the plain one.
    const auto secure = server.secureRedirectTo (plain);
    auto& device = plugDevice ("Emulated MIDI 1");
    writeTargets ({{"1.30", secure, {}}});
    makeWizard();

    walkToTickedConfirmation();
    click (wizard->getNextButton());

    expectResults ("Unable to Connect", "A server connection could not be established",
                   "The secure address " + secure + " redirected the download to " + plain +
                       ", which is not secure: the download was refused.");
    // No enter-update-mode command was sent, so the refusal came before the device was touched.
    EXPECT_EQ (device.countCommands (DeviceProtocol::enterUpdateModeCommand), 0);
}

TEST_F (UpdateWizardTest, CancelledDownloadFromAHungServerLeavesNothingToWaitFor)
{
    HttpTestServer server;
    plugDevice ("Emulated MIDI 1");
    // The only source is a server that never answers, so the targets download stalls while the
    // scan page is modal.
    sources = {server.silentUrl()};
    makeWizard();

    auto& page = wizard->getScanPage();
    ActionWhen cancel ([&] { return page.isCurrentlyModal (false); },
                       [&]
                       {
                           // Inside curl's wait by then.
                           juce::Thread::sleep (300);
                           // Cancel is clicked only after the sleep, so it interrupts a wait
                           // already under way.
                           if (auto* button = findButton (page, "Cancel"))
                               button->triggerClick();
                       });

    click (wizard->getNextButton());
    EXPECT_TRUE (cancel.hasRun());
    EXPECT_EQ (wizard->getLastResult(), UpdateResult::updateCancelled);

    // The generous limit stands for "not the connection's 30 s time-out".
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    // Destroying the wizard is timed: it must not sit out the connection's time-out.
    wizard.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 5000.0);
}

// A quit request stops the message loop of the whole process for good, so this
// suite must stay the last one in the file (ctest runs every test in a process
// of its own anyway).
using UpdateWizardQuitTest = UpdateWizardTest;

// Where a quit request comes; a quit ends the message loop for good, so every
// case runs in a test (and so a process) of its own.
struct QuitCase
{
    const char* name;
    bool quitDuringScan;
    bool quitDuringDownload;
};

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo (const QuitCase& quitCase, std::ostream* os)
{
    *os << quitCase.name;
}

// Each parameter gets a fixture, and so a process, of its own.
class QuitDuringSlowStepTest : public UpdateWizardTest, public ::testing::WithParamInterface<QuitCase>
{
};

TEST_P (QuitDuringSlowStepTest, EndsTheStepAsCancelled)
{
    const auto& c = GetParam();
    HttpTestServer server;
    // The same slow route as in the cancel test, used for the same three steps.
    const auto slowUrl = server.urlFor ("/slow/409600/1024/100");

    auto& device = plugDevice ("Emulated MIDI 1");
    writeTargets ({{"1.30", c.quitDuringDownload ? slowUrl : imageFile.getFullPathName(), {}}});

    if (!c.quitDuringScan && !c.quitDuringDownload)
        sources = {slowUrl};

    if (c.quitDuringScan)
        device.setSilent (true);

    makeWizard();
    auto& page = c.quitDuringDownload ? static_cast<WizardPage&> (wizard->getDownloadImagePage())
                                      : static_cast<WizardPage&> (wizard->getScanPage());
    const juce::String awaitedCaption = c.quitDuringScan ? "Scanning..." : page.getCaption();

    // Stopping the dispatch loop stands in for the application quitting. The step must end as
    // cancelled rather than carry on.
    ActionWhen quit ([&] { return page.isCurrentlyModal (false) && page.getCaption() == awaitedCaption; },
                     [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });

    if (c.quitDuringDownload)
        walkToTickedConfirmation();

    click (wizard->getNextButton());

    EXPECT_TRUE (quit.hasRun());
    // The page's modal loop must have returned despite the stopped dispatch loop.
    EXPECT_FALSE (page.isCurrentlyModal (false));
    EXPECT_EQ (wizard->getLastResult(), UpdateResult::updateCancelled);
    EXPECT_FALSE (device.isInUpdateMode());
}

// The name generator appends each case's name, so one instance runs as
// Steps/QuitDuringSlowStepTest.EndsTheStepAsCancelled/Scan.
INSTANTIATE_TEST_SUITE_P (Steps, QuitDuringSlowStepTest,
                          ::testing::Values (QuitCase{"TargetsDownload", false, false},
                                             QuitCase{"Scan", true, false},
                                             QuitCase{"ImageDownload", false, true}),
                          [] (const ::testing::TestParamInfo<QuitCase>& info)
                          { return std::string (info.param.name); });

// A quit while the targets download waits for a server that never answers:
// the program used to stay, frozen, until the connection's 30 s time-out.
TEST_F (UpdateWizardQuitTest, QuitWhileTheServerNeverAnswersEndsPromptly)
{
    HttpTestServer server;
    plugDevice ("Emulated MIDI 1");
    sources = {server.silentUrl()};
    makeWizard();

    auto& page = wizard->getScanPage();
    // quitAt is set inside the action, so the time measured covers the click's return and the
    // wizard's destruction.
    double quitAt = 0;
    ActionWhen quit ([&] { return page.isCurrentlyModal (false); },
                     [&]
                     {
                         juce::Thread::sleep (300);
                         quitAt = juce::Time::getMillisecondCounterHiRes();
                         juce::MessageManager::getInstance()->stopDispatchLoop();
                     });

    click (wizard->getNextButton());
    // Destruction is part of the timing: the wizard must not hold on to the hung connection.
    wizard.reset();

    const auto quitToGoneMs = juce::Time::getMillisecondCounterHiRes() - quitAt;
    // Records the measured time in the test's XML output alongside the pass or fail.
    RecordProperty ("quitToGoneMs", std::to_string ((int)quitToGoneMs));

    EXPECT_TRUE (quit.hasRun());
    // The generous limit stands for "not the connection's 30 s time-out".
    EXPECT_LT (quitToGoneMs, 5000.0);
}

// Stopping the dispatch loop mid-write must not cut programming short: the image is written
// completely and the results report success.
TEST_F (UpdateWizardQuitTest, QuitDuringProgrammingWaitsForTheUpdateToEnd)
{
    auto& device = plugDevice ("Emulated MIDI 1");
    writeTargets ({newerRevision()});
    makeWizard();
    walkToTickedConfirmation();

    // At cable speed the update is still writing when the quit request comes.
    device.setLinkBytesPerSecond (EmulatedDevice::dinMidiBytesPerSecond);
    // The loop is stopped only once programming is modal and at least one write has reached the
    // device.
    ActionWhen quit (
        [&]
        {
            return wizard->getProgramDevicePage().isCurrentlyModal (false) &&
                   device.countCommands (DeviceProtocol::writeCommand) > 0;
        },
        [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });

    click (wizard->getNextButton());

    EXPECT_TRUE (quit.hasRun());
    EXPECT_TRUE (isOn (wizard->getResultsPage()));
    EXPECT_EQ (wizard->getLastResult(), UpdateResult::updateSucceeded);
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");
}
} // namespace
