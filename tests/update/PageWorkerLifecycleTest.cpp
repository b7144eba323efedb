/*
 * Checks how page workers live and end relative to the wizard's pages. It covers: finishWithin
 * only waits; an abandoned UpdateThread given to a WorkerReaper finishes on its own data after its
 * page, image and device are released; a late end request leaves a later modal loop alone; and the
 * reaper waits both when destroyed and for chosen workers. GatedUpdate holds a scripted update at
 * a gate the test opens, so a worker can be made to outlast a page's loop. The last tests run real
 * pages on the desktop through a download, a scan and a programming run.
 */
#include "WorkerTestSupport.h"

#include "pages/DownloadImagePage.h"
#include "pages/ProgramDevicePage.h"
#include "pages/ScanPage.h"
#include "tests/support/EmulatedDeviceBench.h"
#include "tests/support/FirmwareImageBuilder.h"
#include "tests/support/HttpTestServer.h"
#include "update/DownloadImageThread.h"
#include "update/ScanForDevicesThread.h"
#include "update/TargetsInfoDownloadThread.h"
#include "update/UpdateThread.h"
#include "update/WorkerReaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace WorkerTestSupport;

namespace
{
// One record of 0x400 bytes at 0, compared with what the gated update reads.
const juce::MemoryBlock image = FirmwareImageBuilder().record (0x0000, 0x400).buildMemoryBlock();

// An update that waits at a gate until the test opens it, then reads the whole
// image and reports, as a programming run that outlasts the wizard's patience.
struct GatedUpdate
{
    // The update is held by shared_ptr and captured in the device's script, so it outlives any
    // page, worker or device the test lets go of.
    juce::WaitableEvent gate;
    juce::MemoryBlock imageRead;
    std::atomic<bool> ended{false};

    static std::shared_ptr<ScriptedDevice> makeDevice (const std::shared_ptr<GatedUpdate>& update)
    {
        return std::make_shared<ScriptedDevice> (
            [update] (juce::InputStream& stream, StatusReporter* status, ProgressReporter* progress)
            {
                // Waits at most patienceMs, so a test that never signals still ends.
                update->gate.wait (patienceMs);
                stream.readIntoMemoryBlock (update->imageRead);

                if (status != nullptr)
                    status->setStatus ("Update is complete");
                if (progress != nullptr)
                    progress->setProgress (1.0);

                update->ended = true;
            });
    }
};

// A page that is its own reporter, counting reports in a counter that outlives it.
class ReportingPage : public ShownPage, public StatusReporter, public ProgressReporter
{
public:
    // The counter is shared so the test can still read it after the page is deleted.
    explicit ReportingPage (std::shared_ptr<std::atomic<int>> reportCounter)
        : reports (std::move (reportCounter))
    {
    }

    void setStatus (const juce::String&) override { ++*reports; }
    void setProgress (double) override { ++*reports; }

private:
    std::shared_ptr<std::atomic<int>> reports;
};

TEST (PageWorkerLifecycleTest, FinishWithinGivesUpWaitingButNeverKillsTheWorker)
{
    auto update = std::make_shared<GatedUpdate>();
    UpdateThread worker (GatedUpdate::makeDevice (update), image, nullptr, nullptr, nullptr);
    worker.startThread();

    // While the gate is shut, finishWithin gives up after 20 ms and leaves the thread running.
    EXPECT_FALSE (worker.finishWithin (20));
    EXPECT_TRUE (worker.isThreadRunning());

    update->gate.signal();
    ASSERT_TRUE (worker.finishWithin (patienceMs));
    EXPECT_TRUE (update->ended.load());
    EXPECT_EQ (update->imageRead, image);
    EXPECT_EQ (worker.getResult(), UpdateThread::succeeded);
}

TEST (PageWorkerLifecycleTest, AbandonedUpdateFinishesOnItsOwnDataAfterThePageAndDeviceAreReleased)
{
    auto update = std::make_shared<GatedUpdate>();
    auto reports = std::make_shared<std::atomic<int>> (0);
    auto page = std::make_unique<ReportingPage> (reports);

    auto device = GatedUpdate::makeDevice (update);
    const std::weak_ptr<ScriptedDevice> deviceWatch = device;
    // The wizard's own copy, released below; imageRead must still equal image afterwards, so the
    // worker must keep data of its own.
    auto imageCopy = std::make_unique<juce::MemoryBlock> (image);
    auto worker =
        std::make_unique<UpdateThread> (std::move (device), *imageCopy, page.get(), page.get(), page.get());

    // A quit request ends the programming page's loop before the update has ended.
    page->postCancel();
    // The posted cancel ends the loop with 0 while the worker is still held at the gate.
    ASSERT_EQ (startAndRunModally (*worker, *page), 0);
    ASSERT_FALSE (worker->finishWithin (50));

    // The reaper takes ownership of the still-running worker.
    WorkerReaper reaper;
    reaper.adopt (std::move (worker));
    EXPECT_EQ (reaper.getNumUnfinishedWorkers(), 1);

    // The wizard lets go of everything of its own.
    imageCopy.reset();
    page.reset();
    // Any report after this point would go to the deleted page, so the count must stay at this
    // value.
    const auto reportsBeforeRelease = reports->load();

    update->gate.signal();
    // deviceWatch expiring shows that reaping the worker let go of the last hold on the device.
    EXPECT_TRUE (
        pumpMessagesUntil ([&] { return reaper.getNumUnfinishedWorkers() == 0 && deviceWatch.expired(); }));

    EXPECT_TRUE (update->ended.load());
    EXPECT_EQ (update->imageRead, image);
    EXPECT_EQ (reports->load(), reportsBeforeRelease);
}

TEST (PageWorkerLifecycleTest, LateEndRequestOfAnAbandonedWorkerLeavesALaterModalLoopAlone)
{
    auto update = std::make_shared<GatedUpdate>();
    ShownPage page;
    WorkerReaper reaper;

    {
        auto worker =
            std::make_unique<UpdateThread> (GatedUpdate::makeDevice (update), image, &page, nullptr, nullptr);
        // As above, the worker is left at the gate and given to the reaper before the next loop
        // starts.
        page.postCancel();
        ASSERT_EQ (startAndRunModally (*worker, page), 0);
        ASSERT_FALSE (worker->finishWithin (20));
        reaper.adopt (std::move (worker));
    }

    // The same page runs modally again for the next step; the abandoned worker
    // ends meanwhile and posts its end request. Only the request posted after
    // it, once the worker has ended, may end this loop.
    class EndOnceReaped : private juce::Timer
    {
    public:
        EndOnceReaped (WorkerReaper& r, juce::Component& p, juce::WaitableEvent& g)
            : reaper (r)
            , page (p)
            , gate (g)
        {
            startTimer (10);
        }

    private:
        // Opens the gate on every tick so the abandoned worker can end. Only once the reaper
        // counts no unfinished workers does it post its own end request with 7, so any other
        // return value would mean the worker's earlier request ended the loop.
        void timerCallback() override
        {
            gate.signal();

            if (reaper.getNumUnfinishedWorkers() > 0)
                return;

            stopTimer();
            // The SafePointer makes the posted call do nothing if the page is gone by the time it
            // runs.
            juce::MessageManager::callAsync (
                [target = juce::Component::SafePointer<juce::Component> (&page)]
                {
                    if (target != nullptr)
                        target->exitModalState (7);
                });
        }

        WorkerReaper& reaper;
        juce::Component& page;
        juce::WaitableEvent& gate;
    };

    const ModalLoopGuard guard (page);
    const EndOnceReaped ender (reaper, page, update->gate);
    EXPECT_EQ (page.runModalLoop(), 7);
    EXPECT_TRUE (update->ended.load());
}

TEST (PageWorkerLifecycleTest, ReaperWaitsForItsWorkersWhenDestroyed)
{
    auto update = std::make_shared<GatedUpdate>();
    auto reaper = std::make_unique<WorkerReaper>();
    auto worker =
        std::make_unique<UpdateThread> (GatedUpdate::makeDevice (update), image, nullptr, nullptr, nullptr);
    worker->startThread();
    reaper->adopt (std::move (worker));

    std::thread opener (
        [update]
        {
            juce::Thread::sleep (200);
            update->gate.signal();
        });

    // Destruction blocks until the worker ends, which the opener allows after about 200 ms, so
    // ended is already true below.
    reaper.reset();
    opener.join();

    EXPECT_TRUE (update->ended.load());
    EXPECT_EQ (update->imageRead, image);
}

TEST (PageWorkerLifecycleTest, ReaperWaitsForTheChosenWorkersWithATimeLimit)
{
    auto update = std::make_shared<GatedUpdate>();
    WorkerReaper reaper;
    auto worker =
        std::make_unique<UpdateThread> (GatedUpdate::makeDevice (update), image, nullptr, nullptr, nullptr);
    worker->startThread();
    reaper.adopt (std::move (worker));

    const auto updates = [] (const PageWorkerThread& w)
    { return dynamic_cast<const UpdateThread*> (&w) != nullptr; };
    const auto scans = [] (const PageWorkerThread& w)
    { return dynamic_cast<const ScanForDevicesThread*> (&w) != nullptr; };

    // A worker that is not chosen is not waited for, however long it runs.
    EXPECT_TRUE (reaper.waitFor (scans, patienceMs));
    EXPECT_EQ (reaper.getNumUnfinishedWorkers(), 1);

    // The gate is still shut, so a 20 ms wait for the update fails and the worker stays counted.
    EXPECT_FALSE (reaper.waitFor (updates, 20));
    EXPECT_EQ (reaper.getNumUnfinishedWorkers(), 1);

    update->gate.signal();
    EXPECT_TRUE (reaper.waitFor (updates, patienceMs));
    EXPECT_EQ (reaper.getNumUnfinishedWorkers(), 0);
}

TEST (PageWorkerLifecycleTest, DeletingThePageDuringItsModalLoopStopsADownload)
{
    HttpTestServer server;
    auto page = std::make_unique<ShownPage>();
    RecordingReporter reporter;
    DownloadImageThread worker (revisionAt (server.urlFor ("/slow/102400/1024/100")), page.get(), &reporter);

    bool deleting = false;
    // On the first "Downloaded" text, the page's deletion is posted to the message thread, so it
    // happens inside the page's own modal loop; the flag keeps this to a single post.
    reporter.onStatus = [&] (const juce::String& text)
    {
        if (text.startsWith ("Downloaded") && !deleting)
        {
            deleting = true;
            juce::MessageManager::callAsync ([&page] { page.reset(); });
        }
    };

    EXPECT_EQ (startAndRunModally (worker, *page), 0);
    // The loop returned 0 and the page is gone; the worker must still stop the download and report
    // the abort.
    EXPECT_EQ (page, nullptr);

    ASSERT_TRUE (worker.waitForThreadToExit (patienceMs));
    EXPECT_EQ (worker.getResult(), DownloadImageThread::nothingDownloaded);
    EXPECT_EQ (reporter.getTexts()[reporter.getTexts().size() - 1], "Download was aborted");
    EXPECT_LT (reporter.countTextsStartingWith ("Downloaded"), 100);
}

// The wizard's pages, shown on the desktop as on screen.
template <typename PageType> class OnDesktop : public PageType
{
public:
    OnDesktop()
    {
        this->addToDesktop (0);
        this->setVisible (true);
    }

    ~OnDesktop() override { this->removeFromDesktop(); }
};

TEST (PageWorkerLifecycleTest, CancelledWorkerWaitingToShowItsStatusDoesNotHoldUpTheWizard)
{
    HttpTestServer server;
    OnDesktop<DownloadImagePage> page;
    // Far longer than the test's patience, were the download not stopped.
    DownloadImageThread worker (revisionAt (server.urlFor ("/slow/1024000/1024/100")), &page, &page);

    auto* cancel = findButton (page, "Cancel");
    ASSERT_NE (cancel, nullptr);
    // Posted before the loop starts, so the click arrives inside the modal loop.
    juce::MessageManager::callAsync ([cancel] { cancel->triggerClick(); });

    ASSERT_EQ (startAndRunModally (worker, page), 0);

    // The message thread dispatches nothing while it waits, so a worker whose
    // status waits for the label would be stuck until the wait gave up.
    ASSERT_TRUE (worker.finishWithin (patienceMs));
    EXPECT_EQ (worker.getResult(), DownloadImageThread::nothingDownloaded);
}

TEST (PageWorkerLifecycleTest, ScanPageShowsTheTargetsAndScanStepsInTurn)
{
    EmulatedDeviceBench bench (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15));
    OnDesktop<ScanPage> page;
    auto* label = findLabel (page);
    ASSERT_NE (label, nullptr);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tarnfield-scan-page-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    const auto targets = folder.getChildFile ("UpdateTargets.xml");
    ASSERT_TRUE (
        targets.replaceWithText ("<Config><Brand Name=\"Quenby\"><Family FamilyID=\"0x20\">"
                                 "<Product Name=\"Bench Synth\" ProductID=\"0x05\" UpdateProductID=\"0x15\">"
                                 "<Ports><Port Name=\"Emulated MIDI\"/></Ports>"
                                 "</Product></Family></Brand></Config>"));

    // Reads the targets from the local file; the folder is removed once the worker has finished
    // with it.
    TargetsInfoDownloadThread targetsWorker ({targets.getFullPathName()}, &page, &page);
    EXPECT_EQ (startAndRunModally (targetsWorker, page), 1);
    ASSERT_TRUE (targetsWorker.finishWithin (patienceMs));
    folder.deleteRecursively();

    auto catalogue = targetsWorker.takeCatalogue();
    ASSERT_NE (catalogue, nullptr);
    // The label may lag behind the worker, so messages are pumped until it shows the final text.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return label->getText() == "Download is complete"; }));

    // The catalogue is moved into the scan worker, and its emptied holder is then released.
    ScanForDevicesThread scanWorker (std::move (*catalogue), bench.ports, &page, &page);
    catalogue.reset();
    EXPECT_EQ (startAndRunModally (scanWorker, page), 1);
    ASSERT_TRUE (scanWorker.finishWithin (patienceMs));

    EXPECT_EQ (scanWorker.takeDevices().size(), 1u);
    // Checked right after the worker ends, without pumping messages.
    EXPECT_EQ (label->getText(), "Identifying devices...");
}

TEST (PageWorkerLifecycleTest, ProgramDevicePageFollowsTheUpdate)
{
    EmulatedDeviceBench bench (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15));
    OnDesktop<ProgramDevicePage> page;
    auto* label = findLabel (page);
    ASSERT_NE (label, nullptr);

    // makeIdentifiedTarget gives the bench's device as an identified target; the page is the
    // worker's page and both of its reporters.
    UpdateThread worker (bench.makeIdentifiedTarget(), image, &page, &page, &page);
    EXPECT_EQ (startAndRunModally (worker, page), 1);
    ASSERT_TRUE (worker.finishWithin (patienceMs));

    EXPECT_EQ (worker.getResult(), UpdateThread::succeeded);
    EXPECT_EQ (bench.device.describeFlashDifferencesFrom (image), "");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return label->getText() == "Update is complete"; }));
}
} // namespace
