#pragma once

#include "update/PageWorkerThread.h"
#include "update/WorkerReaper.h"
#include "wizard/WizardPage.h"

#include <memory>

// Runs one slow step of the update: starts its worker, runs the worker's page
// modally on the message thread until the worker or a Cancel ends it, then
// waits a little for the worker and hands it to the reaper when it has not
// ended. Message thread only.
class StepRunner
{
public:
    // How a step came to its end.
    enum class Ending
    {
        // The worker has ended by itself; its results may be read.
        finished,
        // The worker's thread could not be started.
        notStarted,
        // Cancel or a quit request ended the page's modal loop.
        cancelled,
        // The worker did not end in time; the reaper has taken it over and
        // its results are never read.
        abandoned
    };

    // Abandoned workers go to reaper, which must outlive the runner's steps.
    explicit StepRunner (WorkerReaper& reaper);

    // Runs worker's step behind page. worker is nullptr afterwards when it
    // was abandoned.
    template <typename Worker> Ending run (std::unique_ptr<Worker>& worker, WizardPage& page)
    {
        if (!worker->startThread())
            return Ending::notStarted;

        const bool cancelled = runPageModally (page) == 0;

        if (!worker->finishWithin (workerFinishTimeoutMs))
        {
            reaper.adopt (std::move (worker));
            return cancelled ? Ending::cancelled : Ending::abandoned;
        }

        return cancelled ? Ending::cancelled : Ending::finished;
    }

    // Runs page modally until its worker or a Cancel ends it. Returns the
    // value that ended the loop; 0 when a quit request ended it.
    static int runPageModally (WizardPage& page);

    // How long a worker is waited for once its page's modal loop is over.
    static constexpr int workerFinishTimeoutMs = 1000;

private:
    WorkerReaper& reaper;
};
