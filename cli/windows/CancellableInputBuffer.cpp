#include "cli/CancellableInputBuffer.h"

#include <windows.h>

#include <io.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// A console read cannot be waited for with a time limit, and Wine's did not
// end at Ctrl-C: the read runs on a thread of its own, and the buffer waits
// for its result or a cancel, whichever comes first. A read given up that way
// stays blocked until the process ends, which a cancel leads to; its line, if
// one still comes, is never used.
struct CancellableInputBuffer::Source
{
    HANDLE handle;
    std::mutex lock;
    std::condition_variable finished;
    bool reading = false;
    bool done = false;
    std::array<char, 256> bytes{};
    DWORD size = 0;
};

CancellableInputBuffer::CancellableInputBuffer (int fileDescriptor, const CliCancellation& requests)
    : cancellation (requests)
    , source (std::make_shared<Source>())
{
    source->handle = reinterpret_cast<HANDLE> (_get_osfhandle (fileDescriptor));
}

CancellableInputBuffer::~CancellableInputBuffer() = default;

CancellableInputBuffer::int_type CancellableInputBuffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type (*gptr());

    std::unique_lock<std::mutex> guard (source->lock);

    if (!source->reading)
    {
        source->reading = true;
        source->done = false;

        std::thread (
            [read = source]
            {
                DWORD size = 0;

                if (!ReadFile (read->handle, read->bytes.data(), (DWORD)read->bytes.size(), &size, nullptr))
                    size = 0;

                const std::lock_guard<std::mutex> readGuard (read->lock);
                read->size = size;
                read->done = true;
                read->finished.notify_all();
            })
            .detach();
    }

    while (!source->finished.wait_for (guard, std::chrono::milliseconds (pollIntervalMs),
                                       [this] { return source->done; }))
        if (cancellation.getRequestCount() > 0)
            return traits_type::eof();

    source->reading = false;

    if (source->size == 0)
        return traits_type::eof();

    std::memcpy (buffer.data(), source->bytes.data(), source->size);
    setg (buffer.data(), buffer.data(), buffer.data() + source->size);
    return traits_type::to_int_type (*gptr());
}
