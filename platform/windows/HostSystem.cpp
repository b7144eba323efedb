/*
 * Detects Wine by ntdll's wine_get_version export; web cancels on Windows are never relied on.
 */
#include "platform/HostSystem.h"

#include <windows.h>

bool HostSystem::isWine()
{
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

bool HostSystem::webCallsEndOnCancel()
{
    return false;
}
