/*
 * Uses isatty on the three standard descriptors, and ignores SIGPIPE so that a write to a closed
 * pipe fails with EPIPE rather than ending the process.
 */
#include "platform/Terminal.h"

#include <csignal>
#include <unistd.h>

bool Terminal::isTerminal (Stream stream)
{
    switch (stream)
    {
    case Stream::input:
        return isatty (STDIN_FILENO) != 0;
    case Stream::output:
        return isatty (STDOUT_FILENO) != 0;
    case Stream::error:
        return isatty (STDERR_FILENO) != 0;
    }

    return false;
}

void Terminal::useUtf8Output() {}

void Terminal::letWritesToClosedPipesFail()
{
    std::signal (SIGPIPE, SIG_IGN);
}
