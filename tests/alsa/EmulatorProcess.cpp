/*
 * Runs the device emulator as a child process whose standard output comes back through a pipe, and
 * holds the child's pid and the pipe's read end until the child is reaped or the object is
 * destroyed. The constructor spawns the child and blocks until "ready\n" shows up in the collected
 * output, which readOutputUntil() gathers with poll() and read(). stop() sends SIGTERM and
 * waitForExit() reaps the child, falling back to SIGKILL at the deadline; both set pid to -1 once
 * the child is reaped, so the destructor only kills a child still running.
 */
#include "tests/alsa/EmulatorProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The parent's environment, handed to posix_spawn so the child sees the same variables.
extern char** environ;

EmulatorProcess::EmulatorProcess (const juce::String& program, const DeviceEmulatorOptions& options,
                                  int readyTimeoutMs)
{
    int outputPipe[2];

    // O_CLOEXEC keeps both ends out of the child; dup2() below clears the flag on the copy, so the
    // child holds only its standard output.
    if (::pipe2 (outputPipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("cannot create a pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outputPipe[1], STDOUT_FILENO);

    // The child gets the test's signal mask and dispositions: start it clean.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // SIGTERM must be unblocked and at its default action in the child, or the SIGTERM from stop()
    // would not end it.
    sigset_t noSignals, defaultSignals;
    sigemptyset (&noSignals);
    sigemptyset (&defaultSignals);
    sigaddset (&defaultSignals, SIGTERM);
    sigaddset (&defaultSignals, SIGINT);
    sigaddset (&defaultSignals, SIGPIPE);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &defaultSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // `texts` owns the strings that `argv` points into, so it must outlive posix_spawn(); the
    // program is both the path and argv[0], and posix_spawn() does not search PATH.
    std::vector<std::string> texts{program.toStdString()};

    for (const auto& argument : options.toArguments())
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    // posix_spawn() returns an error number instead of setting errno, which is why strerror()
    // takes `spawned`.
    const auto spawned = posix_spawn (&pid, texts[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (outputPipe[1]);
    // The parent closed its write end, so read() returns 0 once the child exits or closes its
    // output.
    outputFd = outputPipe[0];

    if (spawned != 0)
    {
        // No child exists, so pid is cleared and the destructor will not kill or wait.
        pid = -1;
        ::close (outputFd);
        throw std::runtime_error ("cannot start " + program.toStdString() + ": " + std::strerror (spawned));
    }

    if (!readOutputUntil ("ready\n", readyTimeoutMs))
    {
        // stop() reaps the child before the throw, and its exit status goes into the message.
        const auto status = stop (1000);
        throw std::runtime_error (
            (program + " did not get ready (exit status " + juce::String (status) + "); it said: " + output)
                .toStdString());
    }
}

EmulatorProcess::~EmulatorProcess()
{
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    if (outputFd >= 0)
        ::close (outputFd);
}

int EmulatorProcess::stop (int timeoutMs)
{
    // Gives -1 when the child was never started or is already reaped.
    if (pid <= 0)
        return -1;

    ::kill (pid, SIGTERM);
    return waitForExit (timeoutMs);
}

bool EmulatorProcess::readOutputUntil (const juce::String& line, int timeoutMs)
{
    // Output collected earlier counts, so a line that arrived with an earlier read ends the loop
    // at once; a poll() that times out or is interrupted only brings the loop back to the deadline
    // check.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!output.contains (line))
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline)
            return false;

        pollfd fd{outputFd, POLLIN, 0};

        if (::poll (&fd, 1, (int)(deadline - now)) <= 0)
            continue;

        char buffer[256];
        const auto received = ::read (outputFd, buffer, sizeof (buffer));

        // The program ended, or closed its output, before it got ready.
        if (received <= 0)
            return false;

        output += juce::String::fromUTF8 (buffer, (int)received);
    }

    return true;
}

int EmulatorProcess::waitForExit (int timeoutMs)
{
    // Polls with WNOHANG every 10 ms instead of blocking, so the deadline can be enforced; a child
    // that exits with code 3 gives 3, and one ended by a signal gives -1.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    int status = 0;

    for (;;)
    {
        const auto reaped = ::waitpid (pid, &status, WNOHANG);

        if (reaped == pid)
            break;

        // EINTR just retries; any other error gives up, since the child can no longer be waited
        // for.
        if (reaped < 0 && errno != EINTR)
        {
            pid = -1;
            return -1;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
            return -1;
        }

        juce::Thread::sleep (10);
    }

    pid = -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}
