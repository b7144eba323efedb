/*
 * Downloads one revision's image into memory on the worker thread, then checks it in stages: that
 * data arrived, that it begins with the image signature, and that describeImageMismatch finds
 * nothing wrong. Each failing stage drops the data and sets its own result. The getters and
 * takeImageData read the results only after run() has returned.
 */
#include "update/DownloadImageThread.h"

#include "catalogue/ImageIntegrity.h"

DownloadImageThread::DownloadImageThread (const RevisionInfo& revisionToDownload, juce::Component* page,
                                          StatusReporter* statusReporter)
    : PageWorkerThread ("Download image", page, statusReporter, nullptr)
    , revision (revisionToDownload)
{
}

DownloadImageThread::~DownloadImageThread()
{
    // This must run before this class's members are destroyed, so that work() never writes into a
    // revision or buffer that is already gone.
    stopAndWaitForRunToReturn();
}

DownloadImageThread::Result DownloadImageThread::getResult() const noexcept
{
    jassert (!isThreadRunning());
    return result;
}

const juce::String& DownloadImageThread::getFailureText() const noexcept
{
    jassert (!isThreadRunning());
    return failureText;
}

std::unique_ptr<juce::MemoryBlock> DownloadImageThread::takeImageData() noexcept
{
    jassert (!isThreadRunning());
    // Moves the buffer out, so a second call gives nullptr.
    return std::move (imageData);
}

bool DownloadImageThread::hasImageSignature (const juce::MemoryBlock& data) noexcept
{
    return hasFirmwareImageSignature (data);
}

void DownloadImageThread::work()
{
    try
    {
        imageData = downloadFile (revision.imageUrl, &PageWorkerThread::shouldAbortDownload, this,
                                  getStatusReporter(), getDownloadCanceller(), &failureText);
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

    if (!hasImageSignature (*imageData))
    {
        imageData.reset();
        result = notAnImage;
        return;
    }

    try
    {
        // An empty text means the image matches what the catalogue describes; any text refuses it
        // below.
        failureText = describeImageMismatch (*imageData, revision);
    }
    catch (...)
    {
        // An image that could not be checked is not written either.
        failureText = describeCurrentException();

        if (failureText.isEmpty())
            failureText = "The firmware image could not be checked";
    }

    if (failureText.isNotEmpty())
    {
        imageData.reset();
        result = imageMismatch;
        return;
    }

    result = imageDownloaded;
}
