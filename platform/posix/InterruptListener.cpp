#include "platform/InterruptListener.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace
{
// Written by the signal handler, read by the watcher thread: a handler may do
// little more than write(), so whatever a signal sets off runs on that thread.
int interruptPipe[2] = {-1, -1};

constexpr char interruptByte = 'i';
constexpr char terminationByte = 't';
constexpr char quitByte = 'q';

// SIGTERM is what kill and service managers send, SIGHUP what a terminal that
// is closed sends: both would otherwise end the program in the middle of a
// write into a device.
constexpr std::array<int, 3> listenedSignals{SIGINT, SIGTERM, SIGHUP};

extern "C" void onListenedSignal (int signalNumber)
{
    const auto savedErrno = errno;
    const auto byte = signalNumber == SIGINT ? interruptByte : terminationByte;
    [[maybe_unused]] const auto written = write (interruptPipe[1], &byte, 1);
    errno = savedErrno;
}

void watchInterrupts (const std::function<void (InterruptListener::Kind)>& onInterrupt)
{
    for (;;)
    {
        char byte = 0;
        const auto bytesRead = read (interruptPipe[0], &byte, 1);

        if (bytesRead < 0 && errno == EINTR)
            continue;

        if (bytesRead <= 0 || byte == quitByte)
            return;

        onInterrupt (byte == interruptByte ? InterruptListener::Kind::interrupt
                                           : InterruptListener::Kind::termination);
    }
}

// SA_RESTART keeps a signal from failing the reads and writes the program and
// its libraries are in the middle of.
bool installHandlers()
{
    if (interruptPipe[0] < 0 && pipe (interruptPipe) != 0)
        return false;

    struct sigaction action = {};
    action.sa_handler = onListenedSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (const auto signalNumber : listenedSignals)
    {
        if (sigaction (signalNumber, &action, nullptr) != 0)
        {
            // No watcher will read what the handlers write.
            for (const auto installed : listenedSignals)
                signal (installed, SIG_DFL);
            return false;
        }
    }

    return true;
}
} // namespace

struct InterruptListener::Native
{
    std::function<void (Kind)> onInterrupt;
    std::thread watcher;
};

InterruptListener::InterruptListener (std::function<void (Kind)> onInterrupt)
    : native (std::make_unique<Native>())
{
    native->onInterrupt = std::move (onInterrupt);

    if (installHandlers())
        native->watcher = std::thread (watchInterrupts, std::cref (native->onInterrupt));
}

InterruptListener::~InterruptListener()
{
    if (!native->watcher.joinable())
        return;

    for (const auto signalNumber : listenedSignals)
        signal (signalNumber, SIG_DFL);

    [[maybe_unused]] const auto written = write (interruptPipe[1], &quitByte, 1);
    native->watcher.join();
}

bool InterruptListener::isListening() const noexcept
{
    return native->watcher.joinable();
}
