/*
 * Runs each blocking call of a juce::WebInputStream on a thread of its own, so that the caller can
 * give up waiting through a cancel or a time-out. The caller posts a call into the shared
 * CallThread state under its mutex and waits on the condition variable. The thread runs the call
 * with the mutex released, then copies the results back under the mutex and clears pending. The
 * state is held by shared_ptr, so a detached thread keeps it and the stream alive after the owner
 * is gone. Once interrupted is set, no further call starts.
 */
#include "catalogue/InterruptibleWebStream.h"
#include "platform/HostSystem.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

struct InterruptibleWebStream::CallThread
{
    // What the caller asks of the thread; none means nothing is posted, and serve sleeps until
    // pending changes from it.
    enum class Call
    {
        none,
        connect,
        read,
        end
    };

    // Runs the calls the caller posts until told to end, or until a wait was
    // cut short, after which nobody asks for more.
    static void serve (std::shared_ptr<CallThread> self)
    {
        std::unique_lock<std::mutex> guard (self->lock);

        for (;;)
        {
            // A cancel alone does not get past this wait, since it leaves pending at none; the
            // thread then sleeps until the destructor posts end.
            self->changed.wait (guard, [&] { return self->pending != Call::none; });

            // A call posted just before a cancel is not started: the cancel
            // could not have reached it.
            const auto call = self->pending;
            if (call == Call::end || self->interrupted)
                return;

            // Read under the lock: run() sized the buffer before posting, and nothing else touches
            // it until pending is none again.
            const auto bytesWanted = (int)self->buffer.size();
            self->inStreamCall = true;
            // Unlocked for the stream call so that cancel() and the getters can take the lock;
            // inStreamCall tells cancel() that the stream must be interrupted.
            guard.unlock();

            auto& stream = *self->stream;
            auto connected = false;
            auto bytesRead = 0;

            if (call == Call::connect)
                connected = stream.connect (nullptr);
            else
                bytesRead = stream.read (self->buffer.data(), bytesWanted);

            guard.lock();
            self->inStreamCall = false;

            // A cancel running on another thread may still be inside the
            // stream; its state is not read until it is out.
            self->changed.wait (guard, [&] { return self->cancelsRunning == 0; });

            if (call == Call::connect)
            {
                self->connected = connected;
                self->statusCode = stream.getStatusCode();
                self->redirectLocation = stream.getResponseHeaders()["Location"];
                self->totalLength = stream.getTotalLength();
            }

            // A negative read result counts as zero bytes, so read() never copies a negative
            // count.
            self->bytesRead = juce::jmax (0, bytesRead);
            self->failed = stream.isError();
            // Results are written before pending is cleared, because clearing it is what run()
            // waits for.
            self->pending = Call::none;
            self->changed.notify_all();

            // A cancel that came during the call ends the thread here, after its results are
            // stored.
            if (self->interrupted)
                return;
        }
    }

    // Posts call and waits for it. False when the wait was cut short, by a
    // cancel or the time-out, or had been before.
    bool run (Call call, int bytesWanted, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard (lock);

        // Once interrupted, nothing is posted, so a finished thread is never waited on for the
        // whole time-out.
        if (interrupted)
            return false;

        buffer.resize ((size_t)bytesWanted);
        pending = call;
        changed.notify_all();

        // wait_for returns true when interrupted too, so pending is checked again. With timeoutMs
        // 5000 and no reply, the predicate is still false after 5 s, and cancel() runs.
        if (changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                              [&] { return pending == Call::none || interrupted; }) &&
            pending == Call::none)
            return true;

        guard.unlock();
        // A time-out becomes a cancel, so the running call is ended and every later call fails at
        // once.
        cancel();
        return false;
    }

    void cancel()
    {
        std::unique_lock<std::mutex> guard (lock);
        interrupted = true;
        changed.notify_all();

        // Outside the lock: closing a transfer may wait for the call using it,
        // and the waiting caller must still be able to see the cancel.
        if (inStreamCall)
        {
            // While this count is above zero, serve does not read the stream's state after its
            // call returns.
            ++cancelsRunning;
            guard.unlock();
            stream->cancel();
            guard.lock();
            --cancelsRunning;
            changed.notify_all();
        }
    }

    std::unique_ptr<juce::WebInputStream> stream;
    std::thread thread;

    std::mutex lock;
    std::condition_variable changed;
    Call pending = Call::none;
    // Set only to true and never cleared; after it, no call starts.
    bool interrupted = false;
    bool inStreamCall = false;
    // Several threads may be inside stream->cancel() at once.
    int cancelsRunning = 0;

    // The buffer is the call thread's while a read is pending.
    std::vector<char> buffer;
    // These results are written by serve under the lock and read by the getters.
    int bytesRead = 0;
    bool connected = false;
    bool failed = false;
    int statusCode = 0;
    juce::String redirectLocation;
    juce::int64 totalLength = -1;
};

InterruptibleWebStream::InterruptibleWebStream (const juce::URL& url, const juce::String& extraHeaders,
                                                int timeoutMsToUse)
    : callThread (std::make_shared<CallThread>())
    , timeoutMs (timeoutMsToUse)
{
    // No redirects are followed (0), so each redirect is the reply, and serve keeps its Location.
    callThread->stream = std::make_unique<juce::WebInputStream> (url, false);
    callThread->stream->withExtraHeaders (extraHeaders)
        .withConnectionTimeout (timeoutMs)
        .withNumRedirectsToFollow (0);

    // If no thread can start, the stream is marked interrupted and failed, so connect and read
    // fail at once; the destructor finds no joinable thread and returns.
    try
    {
        // The thread holds its own shared_ptr, so CallThread lives while either side holds it.
        callThread->thread = std::thread (CallThread::serve, callThread);
    }
    catch (const std::system_error&)
    {
        callThread->interrupted = true;
        callThread->failed = true;
    }
}

InterruptibleWebStream::~InterruptibleWebStream()
{
    auto& calls = *callThread;

    if (!calls.thread.joinable())
        return;

    // A pending call means a wait was cut short, so interrupted is set. Posting end would
    // overwrite that call, so end is posted only when the thread is idle.
    bool callRunning = false;
    {
        const std::lock_guard<std::mutex> guard (calls.lock);
        callRunning = calls.pending != CallThread::Call::none;

        if (!callRunning)
        {
            calls.pending = CallThread::Call::end;
            calls.changed.notify_all();
        }
    }

    // Joining waits for a running call to return; where a cancel is not relied on to end it, the
    // thread is detached and keeps the shared state alone.
    if (callRunning && !HostSystem::webCallsEndOnCancel())
        calls.thread.detach();
    else
        calls.thread.join();
}

bool InterruptibleWebStream::connect()
{
    // A connect needs no buffer (0 bytes); its result is read under the lock, where serve stored
    // it.
    if (!callThread->run (CallThread::Call::connect, 0, timeoutMs))
        return false;

    const std::lock_guard<std::mutex> guard (callThread->lock);
    return callThread->connected;
}

void InterruptibleWebStream::cancel()
{
    callThread->cancel();
}

int InterruptibleWebStream::getStatusCode() const
{
    const std::lock_guard<std::mutex> guard (callThread->lock);
    return callThread->statusCode;
}

juce::String InterruptibleWebStream::getRedirectLocation() const
{
    const std::lock_guard<std::mutex> guard (callThread->lock);
    return callThread->redirectLocation;
}

bool InterruptibleWebStream::isError() const
{
    const std::lock_guard<std::mutex> guard (callThread->lock);
    return callThread->failed || callThread->interrupted;
}

juce::int64 InterruptibleWebStream::getTotalLength()
{
    const std::lock_guard<std::mutex> guard (callThread->lock);
    return callThread->totalLength;
}

int InterruptibleWebStream::read (void* destination, int bytesToRead)
{
    // No call is posted after the end, a failure or a cut-short wait; 0 or fewer bytes asked
    // returns 0 without touching the thread.
    if (exhausted || bytesToRead <= 0)
        return 0;

    if (!callThread->run (CallThread::Call::read, bytesToRead, timeoutMs))
    {
        exhausted = true;
        return 0;
    }

    const std::lock_guard<std::mutex> guard (callThread->lock);
    const auto bytesRead = callThread->bytesRead;
    // Asking 4096 bytes and getting 1000 copies 1000 and moves position by 1000.
    std::memcpy (destination, callThread->buffer.data(), (size_t)bytesRead);
    position += bytesRead;
    // A zero-byte read, at the end of the data or after a failed read, makes the stream exhausted.
    exhausted = bytesRead == 0;
    return bytesRead;
}

bool InterruptibleWebStream::isExhausted()
{
    return exhausted;
}

juce::int64 InterruptibleWebStream::getPosition()
{
    return position;
}

bool InterruptibleWebStream::setPosition (juce::int64 newPosition)
{
    // Only the current position is accepted, as a no-op.
    return newPosition == position;
}
