/*
 * Outside Windows there is no Wine, and web stream cancels are relied on.
 */
#include "platform/HostSystem.h"

bool HostSystem::isWine()
{
    return false;
}

bool HostSystem::webCallsEndOnCancel()
{
    return true;
}
