#pragma once

#include "catalogue/TargetsSignatureCheck.h"
#include "device/DeviceMatching.h"
#include "device/MidiPortSystem.h"
#include "device/TargetDevice.h"
#include "pages/ConfirmPage.h"
#include "pages/DownloadImagePage.h"
#include "pages/PreUpdateInstructionsPage.h"
#include "pages/ProgramDevicePage.h"
#include "pages/ResultsPage.h"
#include "pages/ScanPage.h"
#include "pages/SelectDevicePage.h"
#include "pages/SelectUpdatePage.h"
#include "pages/SelectVersionFilterPage.h"
#include "pages/WelcomePage.h"
#include "update/StepRunner.h"
#include "update/UpdateResult.h"
#include "update/WorkerReaper.h"
#include "wizard/WizardComponent.h"

#include <functional>
#include <memory>
#include <vector>

class UpdateThread;

// The update procedure seen from the user's side: owns the ten pages and the
// devices found, decides for every click which page comes next and which
// buttons are usable, and runs each slow step on a worker thread behind its
// page, which it runs modally on the message thread.
//
// Workers are never killed: one the wizard stops waiting for (after a Cancel)
// finishes harmlessly in the wizard's reaper, and a new scan waits for an
// abandoned one, since both would use the same ports. Programming is always
// waited for to its end, even when a quit request ends its page's modal loop.
class UpdateWizard : public WizardComponent
{
public:
    // Gives the places to fetch the targets file from, in the order to try
    // them; called afresh for every check, so a time stamp in a URL is new
    // each time.
    using TargetsSourceList = std::function<juce::StringArray()>;

    // Builds the frame and the pages and shows the welcome page, at 400 x 272.
    // ports must outlive the wizard: the scan and every device found use it.
    // onQuitRequested is called for "Done"; when empty, "Done" asks the JUCE
    // application to quit. signatureCheck holds the build's trusted keys: with
    // some, every targets file must be signed by one of them.
    UpdateWizard (MidiPortSystem& ports, TargetsSourceList targetsSources,
                  std::function<void()> onQuitRequested = {}, TargetsSignatureCheck signatureCheck = {});

    // Releases the devices and the pages, then waits for any abandoned worker
    // still running (see WorkerReaper).
    ~UpdateWizard() override;

    // A quit request from the window's close button or the system. Quits at
    // once (as "Done" does), except while a device is being programmed: a
    // device left half-written is worse than a late quit, so the window stays
    // alive, the programming page says that the program will close when the
    // update has finished, and it quits then. Further requests meanwhile
    // change nothing.
    void requestQuit();

    // True between a quit request during programming and the quit it leads to.
    bool isQuitPending() const noexcept { return quitWhenUpdateEnds; }

    // The wizard's hooks for the frame's buttons.
    void nextClicked() override;
    void backClicked() override;
    void doneClicked() override;
    void startOverClicked() override;

    // Escape does what the window's close button does: requestQuit().
    void escapeKeyPressed() override;

    // Lets the frame refresh its labels, then follows the selection on the
    // device and version pages and the tick on the confirmation page.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The dark background with a lighter line above and below the page area.
    void paint (juce::Graphics& g) override;

    // Does nothing: the children keep the places the frame gave them for
    // 400 x 300, whatever size the window gives the wizard.
    void resized() override;

    // The outcome the results page last showed; for tests and diagnostics.
    UpdateResult getLastResult() const noexcept { return lastResult; }

    // How many devices the wizard holds from its last scan.
    int getNumDevices() const noexcept { return (int)devices.size(); }

    // The pages, for tests that drive the wizard as a user would.
    WelcomePage& getWelcomePage() noexcept { return *welcomePage; }
    ScanPage& getScanPage() noexcept { return *scanPage; }
    SelectDevicePage& getSelectDevicePage() noexcept { return *selectDevicePage; }
    SelectVersionFilterPage& getSelectVersionFilterPage() noexcept { return *selectVersionFilterPage; }
    SelectUpdatePage& getSelectUpdatePage() noexcept { return *selectUpdatePage; }
    ConfirmPage& getConfirmPage() noexcept { return *confirmPage; }
    DownloadImagePage& getDownloadImagePage() noexcept { return *downloadImagePage; }
    PreUpdateInstructionsPage& getPreUpdateInstructionsPage() noexcept { return *preUpdateInstructionsPage; }
    ProgramDevicePage& getProgramDevicePage() noexcept { return *programDevicePage; }
    ResultsPage& getResultsPage() noexcept { return *resultsPage; }

private:
    void restart();
    void checkForUpdates();
    void showDeviceSelection();
    void updateDeviceSelection();
    void showVersionFilter();
    void showVersionSelection();
    void updateRevisionSelection();
    void showConfirmation();
    void updateConfirmation();
    void showPreUpdateInstructions();
    void downloadAndUpdate();
    void programDevice (std::unique_ptr<juce::MemoryBlock> imageData);
    void showUpdateResult (const UpdateThread& updateThread);
    void showResults (const juce::String& failureText, UpdateResult outcome);
    void releaseDevices();
    void quit();

    MidiPortSystem& ports;
    const TargetsSourceList targetsSources;
    const std::function<void()> onQuitRequested;
    const TargetsSignatureCheck signatureCheck;

    std::unique_ptr<WelcomePage> welcomePage;
    std::unique_ptr<ScanPage> scanPage;
    std::unique_ptr<SelectDevicePage> selectDevicePage;
    std::unique_ptr<SelectVersionFilterPage> selectVersionFilterPage;
    std::unique_ptr<SelectUpdatePage> selectUpdatePage;
    std::unique_ptr<ConfirmPage> confirmPage;
    std::unique_ptr<DownloadImagePage> downloadImagePage;
    std::unique_ptr<PreUpdateInstructionsPage> preUpdateInstructionsPage;
    std::unique_ptr<ProgramDevicePage> programDevicePage;
    std::unique_ptr<ResultsPage> resultsPage;

    // Shared with the update thread while it programs one of them.
    std::vector<std::shared_ptr<TargetDevice>> devices;
    std::shared_ptr<TargetDevice> selectedDevice;
    const RevisionInfo* selectedRevision = nullptr;
    UpdateResult lastResult = UpdateResult::updateCancelled;
    bool programming = false;
    bool quitWhenUpdateEnds = false;

    // Declared last but for the step runner that hands it the abandoned
    // workers, so it is destroyed before the other members: it waits for
    // abandoned workers while the devices and ports they may still use exist.
    // Their pages are gone by then, but adopted workers no longer touch them.
    WorkerReaper reaper;
    StepRunner steps{reaper};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateWizard)
};
