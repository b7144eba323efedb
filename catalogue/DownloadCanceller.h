#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

// Lets another thread stop a download at once. A download polls its abort test
// only between chunks, and a web stream that is still connecting, or waiting
// for a server that accepted the connection and never answers, sits inside
// curl until its time-out runs out: half a minute in which an abandoned worker
// keeps running and a quit keeps the program alive. cancel() reaches into the
// blocking call itself.
class DownloadCanceller
{
public:
    DownloadCanceller() = default;

    // Stops the blocking call on the stream now being read, if any, and makes
    // every later call given to runBlocking fail at once. Any thread; calling
    // it again changes nothing.
    void cancel();

    bool isCancelled() const;

    // Runs call (a call on stream that may block: connect or read) so that
    // cancel() can interrupt it. Returns false without running it once
    // cancelled. The stream is handed to cancel() only for the length of the
    // call, so the caller may look at the stream between calls without
    // racing against a cancel from another thread.
    template <typename BlockingCall> bool runBlocking (juce::WebInputStream& stream, BlockingCall&& call)
    {
        if (!beginBlockingCall (stream))
            return false;

        struct EndOfCall
        {
            DownloadCanceller& canceller;
            ~EndOfCall() { canceller.endBlockingCall(); }
        } endOfCall{*this};

        call();
        return true;
    }

private:
    bool beginBlockingCall (juce::WebInputStream& stream);
    void endBlockingCall();

    mutable std::mutex lock;
    juce::WebInputStream* blockingStream = nullptr;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (DownloadCanceller)
};
