#include "update/StepRunner.h"

StepRunner::StepRunner (WorkerReaper& reaperForAbandonedWorkers)
    : reaper (reaperForAbandonedWorkers)
{
}

int StepRunner::runPageModally (WizardPage& page)
{
    const int result = page.runModalLoop();

    // A quit request breaks the loop without ending the page's modal state.
    if (page.isCurrentlyModal (false))
    {
        page.exitModalState (0);
        return 0;
    }

    return result;
}
