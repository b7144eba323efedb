#include "platform/HostSystem.h"

bool HostSystem::isWine()
{
    return false;
}
