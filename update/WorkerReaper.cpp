/*
 * Keeps adopted workers in one vector and erases those whose threads no longer run.
 * deleteEndedWorkers is the only place that erases them, and it runs the 50 ms check timer just
 * while the vector is non-empty, so adopt, waitFor and the timer each end by calling it.
 */
#include "update/WorkerReaper.h"

#include <algorithm>

WorkerReaper::WorkerReaper() = default;

WorkerReaper::~WorkerReaper()
{
    stopTimer();

    for (auto& worker : workers)
        worker->waitForThreadToExit (-1);
}

void WorkerReaper::adopt (std::unique_ptr<PageWorkerThread> worker)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (worker == nullptr)
        return;

    worker->detachFromPage();
    workers.push_back (std::move (worker));
    deleteEndedWorkers();
}

int WorkerReaper::getNumUnfinishedWorkers() const
{
    return (int)std::count_if (workers.begin(), workers.end(),
                               [] (const auto& worker) { return worker->isThreadRunning(); });
}

bool WorkerReaper::waitFor (const WorkerFilter& mustEnd, int timeoutMs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);

    for (auto& worker : workers)
    {
        if (!mustEnd (*worker))
            continue;

        const auto now = juce::Time::getMillisecondCounter();
        // All chosen workers share one deadline: with timeoutMs 200 and a first wait of 150 ms,
        // the next worker gets 50 ms, and once the deadline has passed each further one gets 0.
        worker->waitForThreadToExit (now < deadline ? (int)(deadline - now) : 0);
    }

    deleteEndedWorkers();
    return std::none_of (workers.begin(), workers.end(),
                         [&] (const auto& worker) { return mustEnd (*worker); });
}

void WorkerReaper::timerCallback()
{
    deleteEndedWorkers();
}

void WorkerReaper::deleteEndedWorkers()
{
    workers.erase (std::remove_if (workers.begin(), workers.end(),
                                   [] (const auto& worker) { return !worker->isThreadRunning(); }),
                   workers.end());

    if (workers.empty())
        stopTimer();
    else if (!isTimerRunning())
        startTimer (checkIntervalMs);
}
