/*
 * One mutex guards both the flag and the attached stream, so cancel() never reaches a stream after
 * detach() has returned.
 */
#include "catalogue/DownloadCanceller.h"

void DownloadCanceller::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;

    if (attachedStream != nullptr)
        attachedStream->cancel();
}

bool DownloadCanceller::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

bool DownloadCanceller::attach (InterruptibleWebStream& stream)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Checked under the same lock as cancel(), so a cancel cannot fall between this test and the
    // attach.
    if (cancelled)
        return false;

    attachedStream = &stream;
    return true;
}

void DownloadCanceller::detach()
{
    const std::lock_guard<std::mutex> guard (lock);
    attachedStream = nullptr;
}
