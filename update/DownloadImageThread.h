#pragma once

#include "catalogue/FileDownloader.h"
#include "catalogue/RevisionInfo.h"
#include "update/PageWorkerThread.h"

#include <cstdint>
#include <memory>

// Downloads a firmware image into memory and checks its signature, then its
// size and SHA-256 where the catalogue gives them.
class DownloadImageThread final : public PageWorkerThread, private FileDownloader
{
public:
    // What the step came to.
    enum Result
    {
        imageDownloaded = 0,
        // Data arrived but does not begin with the image signature.
        notAnImage = 1,
        // Nothing arrived: no connection, an HTTP error, a broken transfer, or
        // the step was cancelled.
        nothingDownloaded = 2,
        // An image arrived, but not the one the catalogue describes;
        // getFailureText() says what was expected and what arrived.
        imageMismatch = 3
    };

    // Copies the revision, whose image URL (or absolute local path) is
    // downloaded. page and statusReporter may be nullptr. Message thread only.
    DownloadImageThread (const RevisionInfo& revision, juce::Component* page, StatusReporter* statusReporter);

    // Waits for run() to return if it has not; see PageWorkerThread.
    ~DownloadImageThread() override;

    // The result, once run() has returned (finishWithin gave true).
    Result getResult() const noexcept;

    // Why the image was refused, for imageMismatch; for nothingDownloaded,
    // why a redirect was not followed, when that was the reason; empty
    // otherwise.
    const juce::String& getFailureText() const noexcept;

    // Hands over the image: nullptr unless the result is imageDownloaded, and
    // after the first call.
    std::unique_ptr<juce::MemoryBlock> takeImageData() noexcept;

    // True when data begins with firmwareImageSignature; data of zero to three bytes
    // does not.
    static bool hasImageSignature (const juce::MemoryBlock& data) noexcept;

private:
    void work() override;

    const RevisionInfo revision;
    std::unique_ptr<juce::MemoryBlock> imageData;
    Result result = nothingDownloaded;
    juce::String failureText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadImageThread)
};
