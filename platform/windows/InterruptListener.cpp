#include "platform/InterruptListener.h"

#include <windows.h>

#include <mutex>

namespace
{
// Windows runs a console's control handler on a thread it starts for each
// event, where anything may be done; the lock lets the destructor wait for a
// call in progress.
std::mutex handlerLock;
std::function<void()>* currentListener = nullptr;

BOOL WINAPI onConsoleControl (DWORD event)
{
    // Closing the console, logging off and shutting down keep their default,
    // as SIGHUP and SIGTERM do on POSIX systems: the program ends.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;

    const std::lock_guard<std::mutex> guard (handlerLock);

    if (currentListener == nullptr)
        return FALSE;

    (*currentListener)();
    return TRUE;
}
} // namespace

struct InterruptListener::Native
{
    std::function<void()> onInterrupt;
    bool listening = false;
};

InterruptListener::InterruptListener (std::function<void()> onInterrupt)
    : native (std::make_unique<Native>())
{
    native->onInterrupt = std::move (onInterrupt);

    {
        const std::lock_guard<std::mutex> guard (handlerLock);
        currentListener = &native->onInterrupt;
    }

    native->listening = SetConsoleCtrlHandler (onConsoleControl, TRUE) != 0;
}

InterruptListener::~InterruptListener()
{
    if (native->listening)
        SetConsoleCtrlHandler (onConsoleControl, FALSE);

    const std::lock_guard<std::mutex> guard (handlerLock);
    currentListener = nullptr;
}

bool InterruptListener::isListening() const noexcept
{
    return native->listening;
}
