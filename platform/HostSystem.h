#pragma once

// Facts about the system the program runs on that the program has to work
// around rather than rely on.
class HostSystem
{
public:
    // True when this Windows program runs under Wine rather than on Windows
    // (Wine's ntdll exports wine_get_version); always false elsewhere.
    static bool isWine();

    // True when a web stream's cancel, from another thread, can be relied on to
    // end a connect or read that waits for a silent server soon (curl is looked
    // at about once a second), so that the thread in the call may be waited
    // for. Windows is not relied on: Wine's WinINet never ends such a call, and
    // a thread left in one there ends with the process.
    static bool webCallsEndOnCancel();
};
