#include "platform/InterruptListener.h"

#include <windows.h>

#include <mutex>

namespace
{
// Windows runs a console's control handler on a thread it starts for each
// event, where anything may be done; the lock lets the destructor wait for a
// call in progress.
std::mutex handlerLock;
std::function<void (InterruptListener::Kind)>* currentListener = nullptr;

BOOL WINAPI onConsoleControl (DWORD event)
{
    const auto kind = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT
                          ? InterruptListener::Kind::interrupt
                          : InterruptListener::Kind::termination;

    {
        const std::lock_guard<std::mutex> guard (handlerLock);

        if (currentListener == nullptr)
            return FALSE;

        (*currentListener) (kind);
    }

    // Once this handler returns from a close, logoff or shutdown event,
    // Windows ends the process at once; until then (or its own time limit) the
    // program may finish the block it is writing and exit, which ends this
    // thread with it.
    if (kind == InterruptListener::Kind::termination)
        Sleep (INFINITE);

    return TRUE;
}
} // namespace

struct InterruptListener::Native
{
    std::function<void (Kind)> onInterrupt;
    bool listening = false;
};

InterruptListener::InterruptListener (std::function<void (Kind)> onInterrupt)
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
