/*
 * Downloads one file on a page worker thread, reporting status only, and keeps the data only when
 * it starts with the image signature; getResult and takeImageData read the outcome once run has
 * ended.
 */
#include "wizard/DownloadImageThread.h"

#include <cstring>

DownloadImageThread::DownloadImageThread (const juce::String& imageUrl, juce::Component* page,
                                          StatusReporter* statusReporter)
    : PageWorkerThread ("Download image", page, statusReporter, nullptr)
    , url (imageUrl)
{
}

DownloadImageThread::~DownloadImageThread()
{
    // The members that work() writes must not be destroyed while it may still run, so the thread
    // is stopped here first.
    stopAndWaitForRunToReturn();
}

DownloadImageThread::Result DownloadImageThread::getResult() const noexcept
{
    jassert (!isThreadRunning());
    return result;
}

std::unique_ptr<juce::MemoryBlock> DownloadImageThread::takeImageData() noexcept
{
    jassert (!isThreadRunning());
    return std::move (imageData);
}

bool DownloadImageThread::hasImageSignature (const juce::MemoryBlock& data) noexcept
{
    // Data shorter than the signature is rejected before memcmp, which would otherwise read past
    // its end.
    return data.getSize() >= sizeof (imageSignature) &&
           std::memcmp (data.getData(), imageSignature, sizeof (imageSignature)) == 0;
}

void DownloadImageThread::work()
{
    try
    {
        imageData = downloadFile (url, &PageWorkerThread::shouldAbortDownload, this, getStatusReporter());
    }
    catch (...)
    {
        // The downloader itself never throws; a reporter or the memory for the
        // data failed, and nothing usable arrived.
        imageData.reset();
    }

    if (imageData == nullptr)
    {
        result = nothingDownloaded;
        return;
    }

    if (hasImageSignature (*imageData))
    {
        result = imageDownloaded;
        return;
    }

    // Data that is not an image is dropped, so takeImageData then yields nullptr.
    imageData.reset();
    result = notAnImage;
}
