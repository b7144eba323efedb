#pragma once

#include "update/PageWorkerThread.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

// Keeps the workers the wizard stopped waiting for, and deletes each once its
// step has ended. A worker is never killed here: it finishes on the data it
// owns, reports nothing and leaves its page alone.
//
// Lives on the message thread. Destroy it before the port system (and anything
// else a worker borrows) and while the message manager still exists.
class WorkerReaper : private juce::Timer
{
public:
    WorkerReaper();

    // Waits for every worker still running, then deletes them. Each was asked
    // to exit when it was adopted, which cancels a download even inside its
    // connection attempt or a wait for a silent server, so a download ends
    // within about a second; a scan runs to its end, which its exchange time
    // limits bound. The wait has no time limit of its own because an adopted
    // scan still uses the port system, which is destroyed next.
    ~WorkerReaper() override;

    // Takes over a worker whose run() may not have returned: detaches it from
    // its page and reporters, asks it to exit, and deletes it on the message
    // thread once it has ended (at once when it already has). Its results are
    // never read.
    void adopt (std::unique_ptr<PageWorkerThread> worker);

    // How many adopted workers are still running.
    int getNumUnfinishedWorkers() const;

    // Chooses adopted workers by what they are.
    using WorkerFilter = std::function<bool (const PageWorkerThread&)>;

    // Waits up to timeoutMs for every adopted worker that mustEnd chooses to
    // end, then deletes the ended ones. True when none of the chosen is left.
    // For a caller that must not start a step while an abandoned one still
    // works on the same ports; other abandoned workers (a download that takes
    // its time to notice it was abandoned) are not waited for.
    bool waitFor (const WorkerFilter& mustEnd, int timeoutMs);

private:
    void timerCallback() override;
    void deleteEndedWorkers();

    // How often the adopted workers are checked for their end.
    static constexpr int checkIntervalMs = 50;

    std::vector<std::unique_ptr<PageWorkerThread>> workers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkerReaper)
};
