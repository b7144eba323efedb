#include "PageTestSupport.h"

#include "pages/DownloadImagePage.h"
#include "pages/ProgramDevicePage.h"
#include "pages/ScanPage.h"
#include "pages/StatusLabel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace PageTestSupport;

namespace
{
// A worker thread that runs one function, as the wizard's workers run their
// step.
class WorkerThread : public juce::Thread
{
public:
    explicit WorkerThread (std::function<void (WorkerThread&)> workToDo)
        : juce::Thread ("Page test worker")
        , work (std::move (workToDo))
    {
    }

    ~WorkerThread() override { stopThread (patienceMilliseconds); }

    void run() override { work (*this); }

private:
    std::function<void (WorkerThread&)> work;
};

// A page that reports status, seen through its StatusReporter base as the
// workers see it.
struct ReporterPage
{
    std::unique_ptr<WizardPage> page;
    StatusReporter* reporter;
};

struct ReporterPageCase
{
    const char* name;
    std::function<ReporterPage()> makePage;
    juce::String initialStatus;
};

template <typename PageType> ReporterPage makeReporterPage()
{
    auto page = std::make_unique<PageType>();
    StatusReporter* reporter = page.get();
    return {std::move (page), reporter};
}

const ReporterPageCase reporterPageCases[] = {
    {"ScanPage", makeReporterPage<ScanPage>, "label text"},
    {"DownloadImagePage", makeReporterPage<DownloadImagePage>, "[status]"},
    {"ProgramDevicePage", makeReporterPage<ProgramDevicePage>, "[status]"},
};

class StatusReportingTest : public ::testing::TestWithParam<ReporterPageCase>
{
protected:
    StatusReportingTest()
        : reporterPage (GetParam().makePage())
    {
        statusLabel = findDescendant<StatusLabel> (*reporterPage.page);
    }

    juce::String shownStatus() const
    {
        return statusLabel != nullptr ? statusLabel->getText() : juce::String();
    }

    ReporterPage reporterPage;
    StatusLabel* statusLabel = nullptr;
};

TEST_P (StatusReportingTest, StartsWithItsPlaceholder)
{
    ASSERT_NE (statusLabel, nullptr);
    EXPECT_EQ (shownStatus(), GetParam().initialStatus);
}

TEST_P (StatusReportingTest, MessageThreadSetsTheTextAtOnce)
{
    ASSERT_NE (statusLabel, nullptr);
    reporterPage.reporter->setStatus ("Connecting...");
    EXPECT_EQ (shownStatus(), "Connecting...");
}

TEST_P (StatusReportingTest, WorkerGoesOnOnlyOnceTheLabelShowsItsText)
{
    ASSERT_NE (statusLabel, nullptr);
    const juce::StringArray texts{"Locating targets file...", "Identifying devices...",
                                  "Writing at address: 0x4000"};
    juce::StringArray seenAfterEachReport;
    std::atomic<bool> finished{false};

    WorkerThread worker (
        [&] (WorkerThread& self)
        {
            for (const auto& text : texts)
            {
                reporterPage.reporter->setStatus (text);

                // Read under the message manager's lock, so the read is ordered
                // with the message thread's write.
                const juce::MessageManagerLock lock (&self);
                if (lock.lockWasGained())
                    seenAfterEachReport.add (shownStatus());
            }
            finished = true;
        });
    worker.startThread();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return finished.load(); }));
    EXPECT_TRUE (worker.waitForThreadToExit (patienceMilliseconds));
    EXPECT_EQ (seenAfterEachReport, texts);
}

TEST_P (StatusReportingTest, WorkerAskedToExitStopsWaitingForABusyMessageThread)
{
    ASSERT_NE (statusLabel, nullptr);
    juce::WaitableEvent aboutToReport;

    WorkerThread worker (
        [&] (WorkerThread&)
        {
            aboutToReport.signal();
            reporterPage.reporter->setStatus ("Download was aborted");
        });
    worker.startThread();

    // What the wizard does after a Cancel, without dispatching any messages
    // meanwhile: the worker's text cannot reach the label before the wait.
    ASSERT_TRUE (aboutToReport.wait (patienceMilliseconds));
    worker.signalThreadShouldExit();
    EXPECT_TRUE (worker.waitForThreadToExit (patienceMilliseconds));

    // The text the worker gave up waiting for still arrives.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return shownStatus() == "Download was aborted"; }));
}

TEST_P (StatusReportingTest, DestroyingThePageReleasesAWaitingWorkerAndDropsItsText)
{
    juce::WaitableEvent aboutToReport;
    std::atomic<bool> reportReturned{false};

    WorkerThread worker (
        [&, reporter = reporterPage.reporter] (WorkerThread&)
        {
            aboutToReport.signal();
            reporter->setStatus ("Identifying devices...");
            reportReturned = true;
        });
    worker.startThread();

    ASSERT_TRUE (aboutToReport.wait (patienceMilliseconds));
    // A page must not go before its worker has called it; give the worker
    // ample time to get into its wait for the message thread, which nothing
    // serves here. (Nothing shows from outside that it is waiting.)
    juce::Thread::sleep (500);
    reporterPage.page.reset();

    // The worker is neither asked to exit nor served by the message thread:
    // only the page's destruction can let it go on.
    EXPECT_TRUE (worker.waitForThreadToExit (patienceMilliseconds));
    EXPECT_TRUE (reportReturned.load());

    // The text posted for the destroyed page is dispatched without touching
    // it (the sanitizer builds catch any access).
    flushMessages();
}

INSTANTIATE_TEST_SUITE_P (Pages, StatusReportingTest, ::testing::ValuesIn (reporterPageCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------
// Progress on the programming page.

// The value the bar is bound to, read as assistive technology reads it.
double barValue (juce::ProgressBar& bar)
{
    auto* handler = bar.getAccessibilityHandler();
    if (handler == nullptr || handler->getValueInterface() == nullptr)
        return std::numeric_limits<double>::quiet_NaN();

    return handler->getValueInterface()->getCurrentValue();
}

struct ProgressCase
{
    const char* name;
    std::vector<double> reports;
    double expectedBarValue;
};

class ProgramDeviceProgressTest : public ::testing::TestWithParam<ProgressCase>
{
};

TEST_P (ProgramDeviceProgressTest, BarShowsTheLastValueAWorkerReported)
{
    ProgramDevicePage page;
    OnDesktop shown (page);
    auto* bar = findDescendant<juce::ProgressBar> (page);
    ASSERT_NE (bar, nullptr);
    ASSERT_EQ (barValue (*bar), -1.0);

    // The worker reports while the bar polls its value on the message thread,
    // as during programming, so that a thread sanitizer sees both at work.
    ProgressReporter& reporter = page;
    std::atomic<bool> finished{false};
    WorkerThread worker (
        [&] (WorkerThread&)
        {
            for (const double value : GetParam().reports)
            {
                reporter.setProgress (value);
                juce::Thread::sleep (40);
            }
            finished = true;
        });
    worker.startThread();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return finished.load(); }));
    ASSERT_TRUE (worker.waitForThreadToExit (patienceMilliseconds));
    flushMessages();
    EXPECT_EQ (barValue (*bar), GetParam().expectedBarValue);
}

const ProgressCase progressCases[] = {
    {"BusyFirst", {-1.0}, -1.0},
    {"BusyThenAFraction", {-1.0, 0.0, 0.25, 0.5}, 0.5},
    {"Complete", {0.5, 1.0}, 1.0},
    {"BackToBusy", {0.75, -1.0}, -1.0},
};

INSTANTIATE_TEST_SUITE_P (Cases, ProgramDeviceProgressTest, ::testing::ValuesIn (progressCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ProgramDevicePageTest, ProgressFromTheMessageThreadReachesTheBarAtOnce)
{
    ProgramDevicePage page;
    OnDesktop shown (page);
    auto* bar = findDescendant<juce::ProgressBar> (page);
    ASSERT_NE (bar, nullptr);

    page.setProgress (0.4);
    EXPECT_EQ (barValue (*bar), 0.4);
}

TEST (ProgramDevicePageTest, ProgressPostedToADestroyedPageIsDropped)
{
    auto page = std::make_unique<ProgramDevicePage>();
    ProgressReporter& reporter = *page;

    WorkerThread worker ([&] (WorkerThread&) { reporter.setProgress (0.5); });
    worker.startThread();
    ASSERT_TRUE (worker.waitForThreadToExit (patienceMilliseconds));

    page.reset();
    flushMessages();
}
} // namespace
