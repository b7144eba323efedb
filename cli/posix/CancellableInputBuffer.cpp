/*
 * On POSIX, reads on this stream buffer give way to a cancel. underflow waits on the descriptor
 * with poll in slices of pollIntervalMs and checks the cancellation count before each slice, so a
 * blocked read never hides a cancel for longer than one interval. The descriptor sits in a shared
 * Source.
 */
#include "cli/CancellableInputBuffer.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

struct CancellableInputBuffer::Source
{
    int fd;
};

CancellableInputBuffer::CancellableInputBuffer (int fileDescriptor, const CliCancellation& requests)
    : cancellation (requests)
    , source (std::make_shared<Source> (Source{fileDescriptor}))
{
}

CancellableInputBuffer::~CancellableInputBuffer() = default;

CancellableInputBuffer::int_type CancellableInputBuffer::underflow()
{
    // Bytes still in the get area are handed out first; poll and read run only once it is empty.
    if (gptr() < egptr())
        return traits_type::to_int_type (*gptr());

    for (;;)
    {
        if (cancellation.getRequestCount() > 0)
            return traits_type::eof();

        pollfd input{source->fd, POLLIN, 0};
        const auto ready = poll (&input, 1, pollIntervalMs);

        // An interrupted poll (EINTR) is retried like a timeout; any other poll failure ends the
        // input.
        if (ready < 0 && errno != EINTR)
            return traits_type::eof();

        if (ready <= 0)
            continue;

        const auto bytesRead = read (source->fd, buffer.data(), buffer.size());

        if (bytesRead < 0 && errno == EINTR)
            continue;

        // A return of 0 is end of file, and a failed read other than EINTR ends the input the same
        // way.
        if (bytesRead <= 0)
            return traits_type::eof();

        // The get area now spans exactly the bytes read, so later calls take the first branch
        // until they are used.
        setg (buffer.data(), buffer.data(), buffer.data() + bytesRead);
        return traits_type::to_int_type (*gptr());
    }
}
