#include "pages/WebBrowser.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char** environ;

namespace
{
const char* const browserLauncher = "xdg-open";

bool isAsciiLetterOrDigit (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit (juce::juce_wchar c)
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

// RFC 3986's unreserved and reserved characters: '%' is allowed only as the
// start of an escape, and everything else (controls, space, '"', '<', '>',
// '\', '^', '`', '{', '|', '}', anything beyond ASCII) never appears unescaped.
bool mayAppearUnescaped (juce::juce_wchar c)
{
    // The range check first: strchr would see only the low byte of a wider character.
    return isAsciiLetterOrDigit (c) ||
           (c > 0 && c < 0x80 && std::strchr ("-._~:/?#[]@!$&'()*+,;=", (int)c) != nullptr);
}

bool consistsOfUrlCharacters (const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '%')
        {
            for (int digit = 0; digit < 2; ++digit)
            {
                // At the end of the text *p is the terminating zero, which is no hex digit.
                if (!isHexDigit (*p))
                    return false;

                ++p;
            }
        }
        else if (!mayAppearUnescaped (c))
        {
            return false;
        }
    }

    return true;
}

// Whether the authority (what follows "//" up to the path, query or fragment)
// is a host, with or without a port. User information ("name@") is refused:
// http(s) URLs are not to carry it, and in a link it mostly serves to make
// "https://trusted.example@elsewhere.example" look as if it led to the first.
bool authorityIsHost (const juce::String& afterSlashes)
{
    const auto end = afterSlashes.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? afterSlashes : afterSlashes.substring (0, end);

    if (authority.containsChar ('@'))
        return false;

    if (authority.startsWithChar ('['))
        return authority.indexOfChar (']') > 1;

    return authority.upToFirstOccurrenceOf (":", false, false).isNotEmpty();
}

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

namespace WebBrowser
{
bool canOpen (const juce::String& text)
{
    if (!consistsOfUrlCharacters (text))
        return false;

    for (const auto* scheme : {"http://", "https://"})
        if (text.startsWithIgnoreCase (scheme))
            return authorityIsHost (text.substring ((int)std::strlen (scheme)));

    return false;
}

bool open (const juce::String& text)
{
    if (!canOpen (text))
        return false;

    // An argument vector, never a command line: no shell sees the text. Being
    // an http(s) URL, it cannot begin with '-' and pass for an option either.
    std::string program = browserLauncher;
    std::string address = text.toStdString();
    char* const arguments[] = {program.data(), address.data(), nullptr};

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
} // namespace WebBrowser
