/*
 * Starts http_test_server.py with posix_spawnp, its standard input and output wired to two pipes,
 * and owns the child through Native: the write end of one pipe keeps the server alive, the read
 * end of the other carries its port line. Destroying Native closes both pipes, kills the child and
 * reaps it. waitForPorts reads that line one byte at a time under a deadline.
 */
#include "tests/support/HttpTestServerProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
std::string findPython()
{
    // Debian's interpreter starts in milliseconds; a version manager's shim found first on PATH can take a
    // quarter of a second, paid once per test because ctest runs every test in its own process.
    if (juce::File ("/usr/bin/python3").existsAsFile())
        return "/usr/bin/python3";

    return "python3";
}

// Resetting to -1 makes a second call on the same descriptor harmless.
void closeIfOpen (int& fd)
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}
} // namespace

struct HttpTestServerProcess::Native
{
    pid_t pid = -1;
    int toServer = -1;
    int fromServer = -1;

    ~Native()
    {
        closeIfOpen (toServer);
        closeIfOpen (fromServer);

        if (pid > 0)
        {
            ::kill (pid, SIGKILL);

            // Reaping the killed child leaves no zombie; the call is retried when a signal
            // interrupts it.
            while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
            {
            }
        }
    }
};

HttpTestServerProcess::HttpTestServerProcess()
    : native (std::make_unique<Native>())
{
    int toServer[2] = {-1, -1};
    int fromServer[2] = {-1, -1};

    // O_CLOEXEC keeps these descriptors out of programs this process starts; dup2 in the child
    // clears the flag on the copies it puts at standard input and output.
    if (::pipe2 (toServer, O_CLOEXEC) != 0 || ::pipe2 (fromServer, O_CLOEXEC) != 0)
    {
        for (auto* fd : {&toServer[0], &toServer[1], &fromServer[0], &fromServer[1]})
            closeIfOpen (*fd);

        throw std::runtime_error ("cannot create pipes for http_test_server.py");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fromServer[1], STDOUT_FILENO);

    auto python = findPython();
    std::string script = TARNFIELD_TEST_SUPPORT_DIR "/http_test_server.py";
    char* arguments[] = {python.data(), script.data(), nullptr};

    const auto spawnResult =
        ::posix_spawnp (&native->pid, python.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);

    // The server holds the other ends; its standard input reaches end of file when toServer closes.
    closeIfOpen (toServer[0]);
    // Without closing this copy, the pipe would never report end of file to waitForPorts even
    // after the server died.
    closeIfOpen (fromServer[1]);
    native->toServer = toServer[1];
    native->fromServer = fromServer[0];

    if (spawnResult != 0)
    {
        // If the constructor throws, Native's destructor still runs, and with pid at -1 it kills
        // nothing.
        native->pid = -1;
        throw std::runtime_error ("cannot start " + python);
    }
}

HttpTestServerProcess::~HttpTestServerProcess() = default;

std::string HttpTestServerProcess::waitForPorts (int timeoutMs)
{
    const auto deadlineMs = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    std::string line;

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadlineMs)
            throw std::runtime_error ("http_test_server.py did not report its port in time");

        pollfd request{native->fromServer, POLLIN, 0};
        // Waits only for the time left, so retries after EINTR still end at the deadline.
        const auto ready = ::poll (&request, 1, (int)(deadlineMs - now));

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready <= 0)
            throw std::runtime_error ("http_test_server.py did not report its port in time");

        char c = 0;
        const auto bytesRead = ::read (native->fromServer, &c, 1);

        if (bytesRead < 0 && errno == EINTR)
            continue;

        if (bytesRead <= 0)
            throw std::runtime_error ("http_test_server.py exited before reporting its port");

        if (c == '\n')
            return line;

        line += c;
    }
}
