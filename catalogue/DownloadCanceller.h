#pragma once

#include "catalogue/InterruptibleWebStream.h"

#include <juce_core/juce_core.h>

#include <mutex>

// Lets another thread stop a download at once. A download polls its abort test
// only between chunks, and a web stream that is still connecting, or waiting
// for a server that accepted the connection and never answers, would otherwise
// sit in its call until the time-out runs out: half a minute in which an
// abandoned worker keeps running and a quit keeps the program alive. cancel()
// reaches into the waiting call itself.
class DownloadCanceller
{
public:
    DownloadCanceller() = default;

    // Ends the download of the stream now attached, if any, and makes every
    // later attach fail. Any thread; calling it again changes nothing.
    void cancel();

    bool isCancelled() const;

    // Lets cancel() reach stream until detach(). False, attaching nothing,
    // once cancelled: the download must not start.
    bool attach (InterruptibleWebStream& stream);

    void detach();

private:
    mutable std::mutex lock;
    InterruptibleWebStream* attachedStream = nullptr;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (DownloadCanceller)
};
