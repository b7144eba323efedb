#include "catalogue/DefaultTargetsSources.h"
#include "cli/CancellableInputBuffer.h"
#include "cli/CliRunner.h"
#include "device/JuceMidiPorts.h"
#include "platform/CommandLineArguments.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <thread>
#include <unistd.h>

#ifndef TARNFIELD_TARGETS_URL
#error "TARNFIELD_TARGETS_URL must name the targets file on the update server"
#endif

namespace
{
// Written by the SIGINT handler, read by the watcher thread: a handler may do
// little more than write(), so whatever a Ctrl-C sets off runs on that thread.
int interruptPipe[2] = {-1, -1};

constexpr char interruptByte = 'i';
constexpr char quitByte = 'q';

extern "C" void onInterrupt (int)
{
    const auto savedErrno = errno;
    [[maybe_unused]] const auto written = write (interruptPipe[1], &interruptByte, 1);
    errno = savedErrno;
}

void watchInterrupts (CliCancellation& cancellation)
{
    for (;;)
    {
        char byte = 0;
        const auto bytesRead = read (interruptPipe[0], &byte, 1);

        if (bytesRead < 0 && errno == EINTR)
            continue;

        if (bytesRead <= 0 || byte == quitByte)
            return;

        cancellation.request();
    }
}

// Routes SIGINT to the watcher. SA_RESTART keeps a press from failing the
// reads and writes the program and its libraries are in the middle of.
bool installInterruptHandler()
{
    if (pipe (interruptPipe) != 0)
        return false;

    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction (SIGINT, &action, nullptr) == 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto arguments = CommandLineArguments::fromArgv (argc, argv);

    CliCancellation cancellation;
    std::thread watcher;

    if (installInterruptHandler())
        watcher = std::thread (watchInterrupts, std::ref (cancellation));
    else
        std::cerr << "tarnfield-cli: Ctrl-C cannot be caught; it ends the program at once" << std::endl;

    int status = 0;

    {
        JuceMidiPorts ports;
        CliRunner runner (
            ports, {std::cout, std::cerr, std::cin, isatty (STDIN_FILENO) != 0, isatty (STDERR_FILENO) != 0},
            buildDefaultTargetsSources (TARNFIELD_TARGETS_URL, juce::Time::getCurrentTime()), cancellation);
        status = runner.run (arguments);
    }

    if (watcher.joinable())
    {
        signal (SIGINT, SIG_DFL);
        [[maybe_unused]] const auto written = write (interruptPipe[1], &quitByte, 1);
        watcher.join();
    }

    return status;
}
