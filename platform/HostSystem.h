#pragma once

// Facts about the system the program runs on that the program has to work
// around rather than rely on.
class HostSystem
{
public:
    // True when this Windows program runs under Wine rather than on Windows
    // (Wine's ntdll exports wine_get_version); always false elsewhere.
    static bool isWine();
};
