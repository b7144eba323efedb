/*
 * Drives the firmware update as a chain of pages: each frame button lands in nextClicked or
 * backClicked, which picks the next step from the page now shown. The slow steps (fetching the
 * targets file, scanning for devices and downloading the image) each run on a worker through
 * steps.run while their page runs modally. The Ending that comes back chooses either a results
 * outcome or the next page. Programming runs its UpdateThread here and is always waited for to its
 * end. devices, selectedDevice and selectedRevision carry the user's choices between pages, and
 * every path ends in showResults.
 */
#include "update/UpdateWizard.h"

#include "pages/PageStyle.h"
#include "reporting/OutcomeTexts.h"
#include "update/DownloadImageThread.h"
#include "update/ScanForDevicesThread.h"
#include "update/TargetsInfoDownloadThread.h"
#include "update/UpdateThread.h"

namespace
{
// How often the wizard checks on an update thread that a quit request left
// running.
constexpr int updateThreadPollMs = 100;

struct ResultTexts
{
    const char* caption;
    const char* description;
};

// updateCancelled breaks out to the return after the switch, which also serves any value outside
// the listed cases.
ResultTexts textsFor (UpdateResult outcome)
{
    switch (outcome)
    {
    case UpdateResult::updateFailed:
        return {"Update Failed", OutcomeTexts::updateFailed};
    case UpdateResult::updateSucceeded:
        return {"Update Succeeded", OutcomeTexts::updateSucceeded};
    case UpdateResult::noDevicesFound:
        return {"No Devices Were Found", OutcomeTexts::noDevicesFound};
    case UpdateResult::noUpdatesFound:
        return {"No Updates Were Found", OutcomeTexts::noUpdatesFound};
    case UpdateResult::unableToConnect:
        return {"Unable to Connect", OutcomeTexts::unableToConnect};
    case UpdateResult::invalidTargetsFile:
        return {"Invalid Targets File", OutcomeTexts::invalidTargetsFile};
    case UpdateResult::updateCancelled:
        break;
    }

    return {"Update Cancelled", OutcomeTexts::updateCancelled};
}

const char* const noDevicesText =
    "Please verify that a compatible device is:\n\t-Connected to your computer\n\t-"
    "Powered on\n\t-Not being used by another application";
const char* const noUpdatesText =
    "There are no updates available for your device at this time. Please check back periodically.";
const char* const unableToConnectText =
    "A connection to the remote server could not be established. The server may be temporarily unavailable "
    "or you may need to manually connect to the internet first.";

// Failure texts of the wizard's own, for steps that could not even run.
const char* const updateNotStartedText = "The update could not be started";
// Shown when the update thread reports a failure with an empty text.
const char* const updateUnfinishedText = "The update did not finish";
} // namespace

UpdateWizard::UpdateWizard (MidiPortSystem& portSystem, TargetsSourceList sources,
                            std::function<void()> quitRequest, TargetsSignatureCheck check)
    : ports (portSystem)
    , targetsSources (std::move (sources))
    , onQuitRequested (std::move (quitRequest))
    , signatureCheck (std::move (check))
{
    welcomePage = std::make_unique<WelcomePage>();
    scanPage = std::make_unique<ScanPage>();
    selectDevicePage = std::make_unique<SelectDevicePage>();
    selectVersionFilterPage = std::make_unique<SelectVersionFilterPage>();
    selectUpdatePage = std::make_unique<SelectUpdatePage>();
    confirmPage = std::make_unique<ConfirmPage>();
    downloadImagePage = std::make_unique<DownloadImagePage>();
    preUpdateInstructionsPage = std::make_unique<PreUpdateInstructionsPage>();
    programDevicePage = std::make_unique<ProgramDevicePage>();
    resultsPage = std::make_unique<ResultsPage>();

    // restart() needs the pages made above: it clears the version page's revisions and shows the
    // welcome page.
    restart();
    setSize (400, 272);
}

UpdateWizard::~UpdateWizard()
{
    // A page deleted while one of its controls has the focus hands the focus
    // on to the frame's buttons, and those are deleted next, each passing it
    // on to parts of the frame already gone.
    giveAwayKeyboardFocus();
    // Runs while selectUpdatePage still exists, so its revision pointers are cleared before the
    // devices they point into are dropped.
    releaseDevices();

    // The pages go here in the body, ahead of every member's own destruction, so they are gone
    // before the reaper waits for abandoned workers.
    welcomePage.reset();
    scanPage.reset();
    selectDevicePage.reset();
    selectVersionFilterPage.reset();
    selectUpdatePage.reset();
    confirmPage.reset();
    downloadImagePage.reset();
    preUpdateInstructionsPage.reset();
    programDevicePage.reset();
    resultsPage.reset();
}

void UpdateWizard::nextClicked()
{
    auto* page = getCurrentPage();

    if (page == welcomePage.get())
        checkForUpdates();
    else if (page == scanPage.get())
    {
        // An empty device list goes to the results page rather than to a device page with nothing
        // to choose.
        if (!devices.empty())
            showDeviceSelection();
        else
            showResults ({}, UpdateResult::noDevicesFound);
    }
    else if (page == selectDevicePage.get())
        showVersionFilter();
    else if (page == selectVersionFilterPage.get())
        showVersionSelection();
    else if (page == selectUpdatePage.get())
        showConfirmation();
    else if (page == confirmPage.get())
    {
        // Only products with pre-update instructions get that extra page; the others go from
        // confirmation straight to the download.
        if (selectedDevice != nullptr && selectedDevice->getProduct().specialPreInstructions.isNotEmpty())
            showPreUpdateInstructions();
        else
            downloadAndUpdate();
    }
    else if (page == preUpdateInstructionsPage.get())
        downloadAndUpdate();
}

void UpdateWizard::backClicked()
{
    auto* page = getCurrentPage();

    // From the device list, Back starts over, since a fresh list needs a fresh check and scan;
    // restart also drops the devices found.
    if (page == scanPage.get() || page == selectDevicePage.get())
        restart();
    else if (page == selectVersionFilterPage.get())
        showDeviceSelection();
    else if (page == selectUpdatePage.get())
        showVersionFilter();
    else if (page == confirmPage.get())
        showVersionSelection();
    else if (page == preUpdateInstructionsPage.get())
        showConfirmation();
}

void UpdateWizard::doneClicked()
{
    quit();
}

void UpdateWizard::requestQuit()
{
    if (!programming)
        return quit();

    if (quitWhenUpdateEnds)
        return;

    quitWhenUpdateEnds = true;
    programDevicePage->setClosingNoticeVisible (true);
}

void UpdateWizard::quit()
{
    if (onQuitRequested)
        onQuitRequested();
    else
        juce::JUCEApplicationBase::quit();
}

void UpdateWizard::escapeKeyPressed()
{
    requestQuit();
}

void UpdateWizard::startOverClicked()
{
    restart();
}

void UpdateWizard::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The frame's handling comes first; after that only messages from the page now shown are
    // followed, so a late message from a page left behind cannot change the selection.
    WizardComponent::changeListenerCallback (source);

    auto* page = getCurrentPage();

    if (page == nullptr || source != static_cast<juce::ChangeBroadcaster*> (page))
        return;

    if (page == selectDevicePage.get())
        updateDeviceSelection();
    else if (page == selectUpdatePage.get())
        updateRevisionSelection();
    else if (page == confirmPage.get())
        updateConfirmation();
}

void UpdateWizard::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::windowBackgroundColour);
    g.setColour (PageStyle::pageFrameColour);
    // Fixed coordinates for the 400-wide layout set in the constructor: the page band runs from y
    // 61 to 263 (61 + 202), and resized() never moves it.
    g.fillRect (0, 61, 400, 202);
}

void UpdateWizard::resized() {}

void UpdateWizard::releaseDevices()
{
    // The version page keeps pointers into the devices' products; it must not
    // outlive them holding those.
    if (selectUpdatePage != nullptr)
        selectUpdatePage->setRevisions ({});

    // Points into a device's product, so it is cleared before the devices are dropped.
    selectedRevision = nullptr;
    // Drops only the wizard's share; an update thread holds its own shared_ptr to the device.
    selectedDevice.reset();
    devices.clear();
}

void UpdateWizard::restart()
{
    releaseDevices();

    // showResults hides Next and may show Start Over; restart turns both back for the welcome
    // page.
    setButtonsVisible (startOverButtonFlag, false);
    setButtonsVisible (nextButtonFlag, true);
    setButtonsEnabled (backButtonFlag, false);
    setButtonsEnabled (nextButtonFlag, true);

    showPage (welcomePage.get());
}

void UpdateWizard::checkForUpdates()
{
    // All buttons stay off during the download and the scan; finishWithResults or
    // showDeviceSelection turns them back on.
    setButtonsEnabled (allButtonFlags, false);

    scanPage->setCaption ("Downloading Update Information...");
    scanPage->setDescription ("Checking for available firmware updates");
    showPage (scanPage.get());
    juce::MouseCursor::showWaitCursor();

    // The sources are asked for afresh on every check; with no source function the thread gets an
    // empty list.
    const auto sources = targetsSources ? targetsSources() : juce::StringArray();
    auto targetsThread =
        std::make_unique<TargetsInfoDownloadThread> (sources, scanPage.get(), scanPage.get(), signatureCheck);

    const auto finishWithResults = [this] (const juce::String& failureText, UpdateResult outcome)
    {
        juce::MouseCursor::hideWaitCursor();
        setButtonsEnabled (allButtonFlags, true);
        showResults (failureText, outcome);
    };

    // Only a finished step lets the thread's results be read; each other ending goes straight to a
    // results outcome.
    switch (steps.run (targetsThread, *scanPage))
    {
    case StepRunner::Ending::cancelled:
        return finishWithResults ({}, UpdateResult::updateCancelled);
    case StepRunner::Ending::notStarted:
    case StepRunner::Ending::abandoned:
        return finishWithResults ({}, UpdateResult::unableToConnect);
    case StepRunner::Ending::finished:
        break;
    }

    auto catalogue = targetsThread->takeCatalogue();

    // Without a catalogue the download status picks the outcome: a file that did not parse or a
    // missing document carries the thread's error text, while catalogueRead or noCatalogue count
    // as no updates.
    if (catalogue == nullptr)
    {
        switch (targetsThread->getStatus())
        {
        case TargetsInfoDownloadThread::fileDidNotParse:
            return finishWithResults (targetsThread->getErrorText(), UpdateResult::invalidTargetsFile);
        case TargetsInfoDownloadThread::noDocument:
            return finishWithResults (targetsThread->getErrorText(), UpdateResult::unableToConnect);
        case TargetsInfoDownloadThread::catalogueRead:
        case TargetsInfoDownloadThread::noCatalogue:
            break;
        }

        return finishWithResults ({}, UpdateResult::noUpdatesFound);
    }

    targetsThread.reset();

    // A scan abandoned after a Cancel may still hold a port pair open; a new
    // scan on the same ports must not start before it has ended. A scan always
    // comes to its end, so this wait is finite. Abandoned downloads touch no
    // port and may take a connection time-out to end: they are not waited for.
    const auto isScan = [] (const PageWorkerThread& worker)
    { return dynamic_cast<const ScanForDevicesThread*> (&worker) != nullptr; };

    // Waits in slices of workerFinishTimeoutMs until waitFor reports true; the loop has no other
    // exit.
    while (!reaper.waitFor (isScan, StepRunner::workerFinishTimeoutMs))
    {
    }

    // The catalogue's contents move into the scan thread, and the emptied holder is dropped right
    // after.
    auto scanThread = std::make_unique<ScanForDevicesThread> (std::move (*catalogue), ports, scanPage.get(),
                                                              scanPage.get());
    catalogue.reset();

    scanPage->setCaption ("Scanning...");
    // Each text change is announced synchronously, so the frame shows both texts before the scan
    // step starts.
    scanPage->sendSynchronousChangeMessage();
    scanPage->setDescription ("Please wait while we look for connected devices");
    scanPage->sendSynchronousChangeMessage();

    // For the scan, notStarted and abandoned both read as no devices found.
    switch (steps.run (scanThread, *scanPage))
    {
    case StepRunner::Ending::cancelled:
        return finishWithResults ({}, UpdateResult::updateCancelled);
    case StepRunner::Ending::notStarted:
    case StepRunner::Ending::abandoned:
        return finishWithResults ({}, UpdateResult::noDevicesFound);
    case StepRunner::Ending::finished:
        break;
    }

    auto found = scanThread->takeDevices();
    scanThread.reset();

    if (found.empty())
        return finishWithResults ({}, UpdateResult::noDevicesFound);

    juce::StringArray displayNames;

    // Names are added in the same order as the devices, so row i on the device page matches
    // devices[i], which updateDeviceSelection relies on.
    for (auto& device : found)
    {
        displayNames.add (buildDeviceDisplayName (*device));
        devices.push_back (std::move (device));
    }

    selectDevicePage->setDevices (displayNames);
    juce::MouseCursor::hideWaitCursor();
    showDeviceSelection();
}

void UpdateWizard::showDeviceSelection()
{
    setButtonsEnabled (allButtonFlags, true);
    showPage (selectDevicePage.get());
    updateDeviceSelection();
}

void UpdateWizard::updateDeviceSelection()
{
    const int position = selectDevicePage->getSelectedIndex();
    // An index outside the list, such as -1 for no selection or 2 with two devices, disables Next
    // and clears selectedDevice.
    const bool valid = position >= 0 && position < (int)devices.size();

    setButtonsEnabled (nextButtonFlag, valid);
    selectedDevice = valid ? devices[(size_t)position] : nullptr;
}

void UpdateWizard::showVersionFilter()
{
    setButtonsEnabled (allButtonFlags, true);
    showPage (selectVersionFilterPage.get());
}

void UpdateWizard::showVersionSelection()
{
    setButtonsEnabled (allButtonFlags, true);
    showPage (selectUpdatePage.get());

    // Without a device there is nothing to list, and the results page replaces the version page
    // just shown.
    if (selectedDevice == nullptr)
        return showResults ({}, UpdateResult::noUpdatesFound);

    // The filter page's choice narrows the list; an empty optional means nothing to offer this
    // device.
    const auto versions = buildVersionList (*selectedDevice, selectVersionFilterPage->isOnlyLatestNewer());

    if (!versions.has_value())
        return showResults ({}, UpdateResult::noUpdatesFound);

    // These revisions point into the device's product, which is why releaseDevices clears them
    // before dropping devices.
    selectUpdatePage->setRevisions (*versions);
    updateRevisionSelection();
}

void UpdateWizard::updateRevisionSelection()
{
    // Read afresh on every change message, so a cleared selection turns Next off again.
    selectedRevision = selectUpdatePage->getSelectedRevision();
    setButtonsEnabled (nextButtonFlag, selectedRevision != nullptr);
}

void UpdateWizard::showConfirmation()
{
    setButtonsEnabled (allButtonFlags, true);

    // With either selection missing the question keeps its previous text.
    if (selectedDevice != nullptr && selectedRevision != nullptr)
        confirmPage->setQuestion (
            "Are you sure you want to update the device: " + buildDeviceDisplayName (*selectedDevice) +
            " to firmware version " + selectedRevision->version + "?");

    showPage (confirmPage.get());
    updateConfirmation();
}

void UpdateWizard::updateConfirmation()
{
    setButtonsEnabled (nextButtonFlag, confirmPage->isConfirmed());
}

void UpdateWizard::showPreUpdateInstructions()
{
    setButtonsEnabled (allButtonFlags, true);
    // Reached only from nextClicked on the confirmation page, after selectedDevice was checked for
    // null and for instructions.
    preUpdateInstructionsPage->setInstructions (selectedDevice->getProduct().specialPreInstructions);
    showPage (preUpdateInstructionsPage.get());
}

void UpdateWizard::downloadAndUpdate()
{
    if (selectedDevice == nullptr || selectedRevision == nullptr)
        return;

    setButtonsEnabled (allButtonFlags, false);
    showPage (downloadImagePage.get());
    juce::MouseCursor::showWaitCursor();

    auto downloadThread = std::make_unique<DownloadImageThread> (*selectedRevision, downloadImagePage.get(),
                                                                 downloadImagePage.get());

    // Here notStarted and abandoned read as a connection failure.
    switch (steps.run (downloadThread, *downloadImagePage))
    {
    case StepRunner::Ending::cancelled:
        return showResults ({}, UpdateResult::updateCancelled);
    case StepRunner::Ending::notStarted:
    case StepRunner::Ending::abandoned:
        return showResults ({}, UpdateResult::unableToConnect);
    case StepRunner::Ending::finished:
        break;
    }

    // The wrong image arrived: the device has not been touched, and the user
    // is told which image was expected and which one came.
    if (downloadThread->getResult() == DownloadImageThread::imageMismatch)
        return showResults (downloadThread->getFailureText(), UpdateResult::updateFailed);

    // The failure text is copied before the thread is destroyed, because the no-image case below
    // reports it.
    auto imageData = downloadThread->takeImageData();
    const auto failureText = downloadThread->getFailureText();
    downloadThread.reset();

    // No image without a mismatch is shown as a connection failure, with the thread's text when it
    // gave one and the general advice otherwise.
    if (imageData == nullptr)
        return showResults (failureText, UpdateResult::unableToConnect);

    programDevice (std::move (imageData));
}

void UpdateWizard::programDevice (std::unique_ptr<juce::MemoryBlock> imageData)
{
    setButtonsEnabled (allButtonFlags, false);
    showPage (programDevicePage.get());
    juce::MouseCursor::showWaitCursor();

    // The thread keeps its own image and shares the device, so both stay valid
    // for as long as it runs, whatever happens to the wizard meanwhile.
    UpdateThread updateThread (selectedDevice, std::move (*imageData), programDevicePage.get(),
                               programDevicePage.get(), programDevicePage.get());
    imageData.reset();

    // Nothing was written when the thread did not start, so the failure is reported with the
    // wizard's own text.
    if (!updateThread.startThread())
        return showResults (updateNotStartedText, UpdateResult::updateFailed);

    // A quit request that comes through requestQuit meanwhile leaves this
    // modal loop running, so the window goes on showing the progress.
    programDevicePage->setClosingNoticeVisible (false);
    // programming is true only while the modal loop runs; requestQuit reads it to choose between
    // quitting at once and deferring.
    programming = true;
    StepRunner::runPageModally (*programDevicePage);
    programming = false;

    // Programming has no cancellation point, and a device left half-written
    // is worse than a late quit: a quit that stopped the message loop anyway
    // waits for the end here.
    while (!updateThread.finishWithin (updateThreadPollMs))
    {
    }

    showUpdateResult (updateThread);

    if (quitWhenUpdateEnds)
    {
        // Cleared before quit(), so a wizard that lives on after onQuitRequested holds no stale
        // pending quit.
        quitWhenUpdateEnds = false;
        quit();
    }
}

void UpdateWizard::showUpdateResult (const UpdateThread& updateThread)
{
    // Both failure kinds lead to the same outcome; only their texts differ.
    switch (updateThread.getResult())
    {
    case UpdateThread::succeeded:
        return showResults ({}, UpdateResult::updateSucceeded);
    case UpdateThread::deviceFailure:
    case UpdateThread::imageFileFailure:
        break;
    }

    const auto& failureText = updateThread.getFailureText();
    // An empty failure text is replaced, so a failed update never shows empty details.
    showResults (failureText.isNotEmpty() ? failureText : juce::String (updateUnfinishedText),
                 UpdateResult::updateFailed);
}

void UpdateWizard::showResults (const juce::String& failureText, UpdateResult outcome)
{
    const auto texts = textsFor (outcome);
    juce::String details;

    // Details depend on the outcome: failures and invalid targets files show the caller's text,
    // success shows the revision's post-update instructions or the ready-to-use text, and a cancel
    // shows none.
    switch (outcome)
    {
    case UpdateResult::updateFailed:
    case UpdateResult::invalidTargetsFile:
        details = failureText;
        break;
    case UpdateResult::updateSucceeded:
        details = selectedRevision != nullptr && selectedRevision->specialPostInstructions.isNotEmpty()
                      ? selectedRevision->specialPostInstructions
                      : juce::String (OutcomeTexts::readyToUse);
        break;
    case UpdateResult::noDevicesFound:
        details = noDevicesText;
        break;
    case UpdateResult::noUpdatesFound:
        details = noUpdatesText;
        break;
    case UpdateResult::unableToConnect:
        // A refused redirect is no network fault: the general advice would
        // send the user looking for one.
        details = failureText.isNotEmpty() ? failureText : juce::String (unableToConnectText);
        break;
    case UpdateResult::updateCancelled:
        break;
    }

    lastResult = outcome;
    resultsPage->setCaption (texts.caption);
    // Announced after each text change so the frame's labels follow, here asynchronously, unlike
    // on the scan page.
    resultsPage->sendChangeMessage();
    resultsPage->setDescription (texts.description);
    resultsPage->sendChangeMessage();
    resultsPage->setDetails (details);

    setButtonsEnabled (doneButtonFlag, true);
    setButtonsEnabled (backButtonFlag, false);
    setButtonsEnabled (startOverButtonFlag, true);
    setButtonsVisible (nextButtonFlag, false);

    showPage (resultsPage.get());
    juce::MouseCursor::hideWaitCursor();

    // After a success Start Over is enabled, but its visibility is left as restart() set it:
    // hidden.
    if (outcome != UpdateResult::updateSucceeded)
        setButtonsVisible (startOverButtonFlag, true);
}
