#include "catalogue/FileDownloader.h"

#include "catalogue/LocalFileCheck.h"
#include "catalogue/RedirectPolicy.h"

#include <array>
#include <csignal>
#include <mutex>

namespace
{
constexpr int readChunkBytes = 1024;

void report (StatusReporter* statusReporter, const juce::String& text)
{
    if (statusReporter != nullptr)
        statusReporter->setStatus (text);
}

juce::String describeBytesReceived (juce::int64 bytesReceived)
{
    if (bytesReceived < 1024)
        return juce::String::formatted ("Downloaded %d bytes...", (int)bytesReceived);

    if (bytesReceived < 1048576)
        return juce::String::formatted ("Downloaded %d KB...", (int)(bytesReceived / 1024));

    return juce::String::formatted ("Downloaded %.3f MB...", (double)bytesReceived * (1.0 / 1048576));
}

// A directory opens for reading on POSIX systems and would download as an empty file, and a FIFO or a
// terminal would block in a read no cancel reaches.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    if (LocalFileCheck::findProblem (file).isNotEmpty())
        return nullptr;

    return file.createInputStream();
}

std::unique_ptr<juce::InputStream> openLocalFile (const juce::String& path)
{
    // A path that is not absolute on this platform ("C:\x" on Linux) would be resolved against the working
    // directory by juce::File and could read an unrelated file; it names nothing here.
    if (!juce::File::isAbsolutePath (path.replaceCharacter ('/', juce::File::getSeparatorChar())))
        return nullptr;

    return openRegularFile (juce::File (path));
}

// JUCE tells curl to leave signals alone, as threaded programs must, and curl's
// guidance for such programs is to ignore SIGPIPE themselves: a TLS or socket
// write on a connection the server has dropped would otherwise end the whole
// program instead of failing this download. Nothing here relies on the signal.
void ignoreBrokenPipeSignals()
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    static std::once_flag once;
    std::call_once (once, [] { std::signal (SIGPIPE, SIG_IGN); });
#endif
}

// Lets the canceller reach a web stream while it is attached; it must not reach one that is gone.
class CancellerAttachment
{
public:
    CancellerAttachment (DownloadCanceller* cancellerToUse, InterruptibleWebStream* stream)
        : canceller (stream != nullptr ? cancellerToUse : nullptr)
        , attached (canceller == nullptr || canceller->attach (*stream))
    {
    }

    ~CancellerAttachment()
    {
        if (canceller != nullptr)
            canceller->detach();
    }

    // False when the canceller had already cancelled: nothing may be sent.
    bool isAttached() const { return attached; }

private:
    DownloadCanceller* const canceller;
    const bool attached;
};

bool endedEarly (juce::InputStream& stream, juce::int64 bytesReceived)
{
    auto* web = dynamic_cast<InterruptibleWebStream*> (&stream);
    if (web == nullptr)
        return false;

    const auto announced = web->getTotalLength();
    return web->isError() || (announced >= 0 && bytesReceived < announced);
}

void explain (juce::String* failureReason, const juce::String& text)
{
    if (failureReason != nullptr)
        *failureReason = text;
}

// Connects to address, following redirects one at a time as RedirectPolicy
// allows; the stream whose reply is the file (a 2xx status), or nullptr.
// JUCE connects on any HTTP reply, so a 404 page read as the file would be
// the file. The canceller reaches each hop while it connects.
std::unique_ptr<InterruptibleWebStream> connectFollowingRedirects (const juce::String& source,
                                                                   int waitTimeoutMs,
                                                                   DownloadCanceller* canceller,
                                                                   juce::String* failureReason)
{
    ignoreBrokenPipeSignals();
    auto address = source;

    for (int redirects = 0;; ++redirects)
    {
        // Parsing would decode and re-encode the query ("+" becomes "%20", "%3a" becomes "%3A"), so the
        // server would not see the text the caller escaped; the address is sent as it stands.
        auto stream = std::make_unique<InterruptibleWebStream> (juce::URL::createWithoutParsing (address),
                                                                "Cache-Control: No-cache\r\n", waitTimeoutMs);
        int statusCode = 0;

        {
            const CancellerAttachment attachment (canceller, stream.get());

            if (!attachment.isAttached() || !stream->connect() || stream->isError())
                return nullptr;

            statusCode = stream->getStatusCode();
        }

        if (statusCode >= 200 && statusCode <= 299)
            return stream;

        const auto location = stream->getRedirectLocation();

        if (!RedirectPolicy::isRedirectStatus (statusCode) || location.isEmpty())
            return nullptr;

        if (redirects == RedirectPolicy::maximumRedirects)
        {
            explain (failureReason, "The address " + source + " redirected the download more than " +
                                        juce::String (RedirectPolicy::maximumRedirects) +
                                        " times: the download was stopped.");
            return nullptr;
        }

        const auto next = RedirectPolicy::resolve (address, location);
        const auto refusal = RedirectPolicy::findRefusal (address, next);

        if (refusal.isNotEmpty())
        {
            explain (failureReason, refusal);
            return nullptr;
        }

        address = next;
    }
}
} // namespace

std::unique_ptr<juce::MemoryBlock>
FileDownloader::downloadFile (const juce::String& source, ShouldAbortCallback shouldAbort, void* abortContext,
                              StatusReporter* statusReporter, DownloadCanceller* canceller,
                              juce::String* failureReason) const
{
    return downloadFileWithLimits (source, shouldAbort, abortContext, statusReporter, Limits{}, canceller,
                                   failureReason);
}

bool FileDownloader::isLocalPath (const juce::String& source)
{
    if (source.startsWithChar ('/') || source.startsWithChar ('\\'))
        return true;

    const auto first = source[0];
    const auto isAsciiLetter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');

    return source.length() >= 2 && source[1] == ':' && isAsciiLetter;
}

std::unique_ptr<juce::MemoryBlock>
FileDownloader::downloadFileWithLimits (const juce::String& source, ShouldAbortCallback shouldAbort,
                                        void* abortContext, StatusReporter* statusReporter, Limits limits,
                                        DownloadCanceller* canceller, juce::String* failureReason) const
{
    report (statusReporter, "Connecting...");
    explain (failureReason, {});

    const auto url = juce::URL::createWithoutParsing (source);
    std::unique_ptr<juce::InputStream> stream;

    if (isLocalPath (source))
        stream = openLocalFile (source);
    else if (url.isLocalFile())
        stream = openRegularFile (url.getLocalFile());
    else
        stream = connectFollowingRedirects (source, limits.waitTimeoutMs, canceller, failureReason);

    if (stream == nullptr)
        return nullptr;

    auto* web = dynamic_cast<InterruptibleWebStream*> (stream.get());
    const CancellerAttachment attachment (canceller, web);

    if (web != nullptr && !attachment.isAttached())
        return nullptr;

    auto data = std::make_unique<juce::MemoryBlock>();
    std::array<char, readChunkBytes> buffer;
    juce::int64 bytesReceived = 0;

    for (;;)
    {
        const auto bytesRead = stream->read (buffer.data(), readChunkBytes);

        // The end of the data and a failed read look alike here; either way the caller gets what arrived.
        if (bytesRead <= 0)
            break;

        bytesReceived += bytesRead;

        if (bytesReceived > limits.maximumBytes)
        {
            report (statusReporter, "Download was aborted");
            return nullptr;
        }

        report (statusReporter, describeBytesReceived (bytesReceived));
        data->append (buffer.data(), (size_t)bytesRead);

        if (shouldAbort != nullptr && shouldAbort (abortContext))
        {
            report (statusReporter, "Download was aborted");
            return nullptr;
        }
    }

    // A connection that broke off, or a body shorter than the server announced,
    // is not the file: a firmware image cut at a record boundary would still
    // look like a valid image and be written into the device half done. A
    // cancelled transfer is closed, which its stream reports as an error.
    if (endedEarly (*stream, bytesReceived) || (canceller != nullptr && canceller->isCancelled()))
    {
        report (statusReporter, "Download was aborted");
        return nullptr;
    }

    report (statusReporter, "Download is complete");
    return data;
}
