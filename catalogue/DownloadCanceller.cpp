#include "catalogue/DownloadCanceller.h"

void DownloadCanceller::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;

    // JUCE's cancel closes the transfer under the stream's own lock, which the
    // blocking call takes between its waits; it returns within one wait of
    // curl's (at most about a second).
    if (blockingStream != nullptr)
        blockingStream->cancel();
}

bool DownloadCanceller::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

bool DownloadCanceller::beginBlockingCall (juce::WebInputStream& stream)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (cancelled)
        return false;

    blockingStream = &stream;
    return true;
}

void DownloadCanceller::endBlockingCall()
{
    const std::lock_guard<std::mutex> guard (lock);
    blockingStream = nullptr;
}
