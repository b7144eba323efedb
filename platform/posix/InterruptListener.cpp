#include "platform/InterruptListener.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace
{
// Written by the SIGINT handler, read by the watcher thread: a handler may do
// little more than write(), so whatever an interrupt sets off runs on that
// thread.
int interruptPipe[2] = {-1, -1};

constexpr char interruptByte = 'i';
constexpr char quitByte = 'q';

extern "C" void onInterruptSignal (int)
{
    const auto savedErrno = errno;
    [[maybe_unused]] const auto written = write (interruptPipe[1], &interruptByte, 1);
    errno = savedErrno;
}

void watchInterrupts (const std::function<void()>& onInterrupt)
{
    for (;;)
    {
        char byte = 0;
        const auto bytesRead = read (interruptPipe[0], &byte, 1);

        if (bytesRead < 0 && errno == EINTR)
            continue;

        if (bytesRead <= 0 || byte == quitByte)
            return;

        onInterrupt();
    }
}

// SA_RESTART keeps a press from failing the reads and writes the program and
// its libraries are in the middle of.
bool installHandler()
{
    if (interruptPipe[0] < 0 && pipe (interruptPipe) != 0)
        return false;

    struct sigaction action = {};
    action.sa_handler = onInterruptSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction (SIGINT, &action, nullptr) == 0;
}
} // namespace

struct InterruptListener::Native
{
    std::function<void()> onInterrupt;
    std::thread watcher;
};

InterruptListener::InterruptListener (std::function<void()> onInterrupt)
    : native (std::make_unique<Native>())
{
    native->onInterrupt = std::move (onInterrupt);

    if (installHandler())
        native->watcher = std::thread (watchInterrupts, std::cref (native->onInterrupt));
}

InterruptListener::~InterruptListener()
{
    if (!native->watcher.joinable())
        return;

    signal (SIGINT, SIG_DFL);
    [[maybe_unused]] const auto written = write (interruptPipe[1], &quitByte, 1);
    native->watcher.join();
}

bool InterruptListener::isListening() const noexcept
{
    return native->watcher.joinable();
}
