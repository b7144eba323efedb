#include "platform/BrowserLauncher.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char** environ;

namespace
{
const char* const browserLauncher = "xdg-open";

// xdg-open may run for as long as the browser it starts, so it is not waited
// for on the message thread; a thread of its own waits for it instead, so that
// it does not stay behind as a zombie. Ignoring SIGCHLD would take the exit
// status away from every other child of the program, and a double fork would
// mean calling fork() in a threaded program. The thread ends with the child.
void reapWhenItEnds (pid_t child)
{
    try
    {
        std::thread (
            [child]
            {
                while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR)
                    continue;
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        // Without a thread the child is left a zombie until the program ends:
        // better than freezing the window while it runs.
    }
}
} // namespace

bool BrowserLauncher::open (const juce::String& address)
{
    // An argument vector, never a command line: no shell sees the text.
    std::string program = browserLauncher;
    std::string argument = address.toStdString();
    char* const arguments[] = {program.data(), argument.data(), nullptr};

    // The browser starts with default signal handling and an empty signal mask
    // rather than what this program set for itself (SIGPIPE is ignored here),
    // and in a session of its own, so that it outlives the program and a
    // Ctrl+C in the terminal that started the program does not close it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &allSignals);
    posix_spawnattr_setflags (&attributes,
                              POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t child = 0;
    const auto failed = ::posix_spawnp (&child, program.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy (&attributes);

    if (failed != 0)
        return false;

    reapWhenItEnds (child);
    return true;
}
