#pragma once

#include "catalogue/DownloadCanceller.h"
#include "reporting/StatusReporter.h"

#include <juce_core/juce_core.h>

#include <memory>

// Fetches one resource, an HTTP URL or an absolute local file, into memory. A mix-in for the worker threads
// that download: it holds no data, and every call opens and releases its own stream. It never throws; a
// source that cannot be read gives no result.
class FileDownloader
{
public:
    // Returns true when the download must stop. Called on the downloading thread, once after each chunk,
    // with the abortContext given to downloadFile.
    using ShouldAbortCallback = bool (*) (void* abortContext);

    // The largest download accepted. A longer one stops as if aborted, so that a runaway or hostile source
    // cannot exhaust memory; firmware images and catalogues are far smaller.
    static constexpr juce::int64 maximumDownloadBytes = 256 * 1024 * 1024;

    // How long an HTTP download waits for the reply's headers, and then for each chunk, before it fails.
    static constexpr int waitTimeoutMs = 30000;

    // Reads source (see isLocalPath) into a new memory block, in chunks of up to 1024 bytes, reporting
    // "Connecting...", one byte count per chunk, then "Download is complete" to statusReporter (may be
    // nullptr). Returns nullptr when there is no stream (missing file, refused connection, no reply within
    // waitTimeoutMs, an HTTP status other than 2xx), leaving "Connecting..." as the last status; and
    // nullptr after "Download was aborted" when shouldAbort (may be nullptr) returns true or the data
    // exceeds maximumDownloadBytes, and likewise when an HTTP transfer broke off, stalled for
    // waitTimeoutMs or delivered less than its announced length. Judging the content of a complete
    // download is the caller's task.
    //
    // canceller (may be nullptr) stops a download from another thread at once, even one still connecting:
    // it then ends as an aborted one.
    //
    // Redirects are followed up to RedirectPolicy::maximumRedirects, as RedirectPolicy allows. A redirect
    // refused (from https to http, say) or one too many gives nullptr and a sentence that says so in
    // failureReason (may be nullptr), which is emptied on every other outcome: the generic "could not
    // connect" would send the user looking for a network fault.
    std::unique_ptr<juce::MemoryBlock> downloadFile (const juce::String& source,
                                                     ShouldAbortCallback shouldAbort, void* abortContext,
                                                     StatusReporter* statusReporter,
                                                     DownloadCanceller* canceller = nullptr,
                                                     juce::String* failureReason = nullptr) const;

    // True when source is read as a local file: it begins with "/" or "\", or its second character is ':'
    // after an ASCII letter. Every other text is a URL.
    static bool isLocalPath (const juce::String& source);

protected:
    FileDownloader() = default;
    ~FileDownloader() = default;

    struct Limits
    {
        juce::int64 maximumBytes = maximumDownloadBytes;
        int waitTimeoutMs = FileDownloader::waitTimeoutMs;
    };

    // downloadFile with other limits; lets tests reach them without huge sources or long waits.
    std::unique_ptr<juce::MemoryBlock> downloadFileWithLimits (const juce::String& source,
                                                               ShouldAbortCallback shouldAbort,
                                                               void* abortContext,
                                                               StatusReporter* statusReporter, Limits limits,
                                                               DownloadCanceller* canceller = nullptr,
                                                               juce::String* failureReason = nullptr) const;
};
