#include "catalogue/FileDownloader.h"
#include "../support/HttpTestServer.h"

#include <juce_events/juce_events.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#if !JUCE_WINDOWS
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace
{
using ::testing::ElementsAreArray;

using Statuses = std::vector<std::string>;

class RecordingStatusReporter : public StatusReporter
{
public:
    void setStatus (const juce::String& text) override { texts.push_back (text.toStdString()); }

    Statuses texts;
};

// The downloader as the worker threads use it, with the size-limit seam opened for tests.
class Downloader : public FileDownloader
{
public:
    using FileDownloader::downloadFileWithLimits;
    using FileDownloader::Limits;
};

// Counts the abort checks and asks for the abort on the given call (0: never).
struct AbortOnCall
{
    int abortOnCall = 0;
    int calls = 0;

    static bool shouldAbort (void* context)
    {
        auto& self = *static_cast<AbortOnCall*> (context);
        return ++self.calls == self.abortOnCall;
    }
};

// The content http_test_server.py serves: byte i is i % 251.
juce::MemoryBlock patternBytes (size_t count)
{
    juce::MemoryBlock block (count);

    for (size_t i = 0; i < count; ++i)
        block[i] = (char)(i % 251);

    return block;
}

// MemoryBlock's own comparison hands a null pointer to memcmp for empty blocks.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && std::equal (a.begin(), a.end(), b.begin());
}

Statuses lastStatuses (const Statuses& texts, size_t count)
{
    return Statuses (texts.end() - (std::ptrdiff_t)std::min (count, texts.size()), texts.end());
}

class FileDownloaderHttpTest : public ::testing::Test
{
protected:
    void SetUp() override { server = std::make_unique<HttpTestServer>(); }

    std::unique_ptr<juce::MemoryBlock> download (const juce::String& path)
    {
        return downloader.downloadFile (server->urlFor (path), nullptr, nullptr, &reporter);
    }

    std::unique_ptr<HttpTestServer> server;
    Downloader downloader;
    RecordingStatusReporter reporter;
};

//==============================================================================
// Sizes around the boundaries of the three byte-count formats; reads are 1024-byte chunks.
struct SizeCase
{
    size_t bytes;
    size_t expectedStatusCount;
    Statuses expectedLastStatuses;
};

void PrintTo (const SizeCase& sizeCase, std::ostream* os)
{
    *os << sizeCase.bytes << " bytes";
}

class DownloadSizeTest : public FileDownloaderHttpTest, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P (DownloadSizeTest, ReturnsEveryByteAndReportsEachChunk)
{
    const auto& param = GetParam();

    const auto data = download ("/file/" + juce::String ((juce::int64)param.bytes));

    ASSERT_NE (data, nullptr);
    EXPECT_TRUE (sameBytes (*data, patternBytes (param.bytes)));
    ASSERT_EQ (reporter.texts.size(), param.expectedStatusCount);
    EXPECT_EQ (reporter.texts.front(), "Connecting...");
    EXPECT_THAT (lastStatuses (reporter.texts, param.expectedLastStatuses.size()),
                 ElementsAreArray (param.expectedLastStatuses));
}

INSTANTIATE_TEST_SUITE_P (
    Formats, DownloadSizeTest,
    ::testing::Values (
        SizeCase{0, 2, {"Connecting...", "Download is complete"}},
        SizeCase{1, 3, {"Connecting...", "Downloaded 1 bytes...", "Download is complete"}},
        SizeCase{1023, 3, {"Connecting...", "Downloaded 1023 bytes...", "Download is complete"}},
        SizeCase{1024, 3, {"Connecting...", "Downloaded 1 KB...", "Download is complete"}},
        SizeCase{
            1536, 4, {"Connecting...", "Downloaded 1 KB...", "Downloaded 1 KB...", "Download is complete"}},
        SizeCase{2500,
                 5,
                 {"Connecting...", "Downloaded 1 KB...", "Downloaded 2 KB...", "Downloaded 2 KB...",
                  "Download is complete"}},
        SizeCase{1048575, 1026, {"Downloaded 1023 KB...", "Downloaded 1023 KB...", "Download is complete"}},
        SizeCase{1048576, 1026, {"Downloaded 1023 KB...", "Downloaded 1.000 MB...", "Download is complete"}},
        SizeCase{1049600, 1027, {"Downloaded 1.000 MB...", "Downloaded 1.001 MB...", "Download is complete"}},
        SizeCase{
            1572864, 1538, {"Downloaded 1.499 MB...", "Downloaded 1.500 MB...", "Download is complete"}}),
    [] (const ::testing::TestParamInfo<SizeCase>& info)
    { return "Bytes" + std::to_string (info.param.bytes); });

//==============================================================================
struct AbortCase
{
    const char* name;
    size_t bytes;
    int abortOnCall;
    int expectedCalls;
    bool expectData;
    Statuses expectedStatuses;
};

void PrintTo (const AbortCase& abortCase, std::ostream* os)
{
    *os << abortCase.name;
}

class DownloadAbortTest : public FileDownloaderHttpTest, public ::testing::WithParamInterface<AbortCase>
{
};

TEST_P (DownloadAbortTest, ChecksAfterEveryChunkAndDiscardsTheData)
{
    const auto& param = GetParam();
    AbortOnCall abort{param.abortOnCall};

    const auto data =
        downloader.downloadFile (server->urlFor ("/file/" + juce::String ((juce::int64)param.bytes)),
                                 &AbortOnCall::shouldAbort, &abort, &reporter);

    EXPECT_EQ (abort.calls, param.expectedCalls);
    EXPECT_THAT (reporter.texts, ElementsAreArray (param.expectedStatuses));

    if (param.expectData)
    {
        ASSERT_NE (data, nullptr);
        EXPECT_TRUE (sameBytes (*data, patternBytes (param.bytes)));
    }
    else
    {
        EXPECT_EQ (data, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Aborts, DownloadAbortTest,
    ::testing::Values (
        AbortCase{"AfterFirstChunk",
                  4096,
                  1,
                  1,
                  false,
                  {"Connecting...", "Downloaded 1 KB...", "Download was aborted"}},
        // Every byte has arrived, yet the caller asked to stop: the data is still thrown away.
        AbortCase{"AfterLastChunk",
                  2048,
                  2,
                  2,
                  false,
                  {"Connecting...", "Downloaded 1 KB...", "Downloaded 2 KB...", "Download was aborted"}},
        AbortCase{"Never",
                  2500,
                  0,
                  3,
                  true,
                  {"Connecting...", "Downloaded 1 KB...", "Downloaded 2 KB...", "Downloaded 2 KB...",
                   "Download is complete"}},
        AbortCase{"NotAskedWithoutData", 0, 1, 0, true, {"Connecting...", "Download is complete"}}),
    [] (const ::testing::TestParamInfo<AbortCase>& info) { return std::string (info.param.name); });

//==============================================================================
// Sources that give no stream: nothing is returned and nothing is reported after "Connecting...".
struct NoStreamCase
{
    const char* name;
    std::function<juce::String (const HttpTestServer&)> source;
};

void PrintTo (const NoStreamCase& noStreamCase, std::ostream* os)
{
    *os << noStreamCase.name;
}

class NoStreamTest : public FileDownloaderHttpTest, public ::testing::WithParamInterface<NoStreamCase>
{
};

TEST_P (NoStreamTest, ReturnsNothingAndStaysConnecting)
{
    const auto data = downloader.downloadFile (GetParam().source (*server), nullptr, nullptr, &reporter);
    Statuses expected{"Connecting..."};

#if JUCE_WINDOWS
    // WinINet has a stream once the headers are in, so a body broken off before its first byte ends as a
    // transfer cut short.
    if (std::string (GetParam().name) == "BodyBrokenOffBeforeFirstByte")
        expected.push_back ("Download was aborted");
#endif

    EXPECT_EQ (data, nullptr);
    EXPECT_THAT (reporter.texts, ElementsAreArray (expected));
}

juce::String serverPath (const HttpTestServer& server, const char* path)
{
    return server.urlFor (path);
}

INSTANTIATE_TEST_SUITE_P (
    Failures, NoStreamTest,
    ::testing::Values (
        NoStreamCase{"NotFound", [] (const HttpTestServer& s) { return serverPath (s, "/status/404"); }},
        NoStreamCase{"Forbidden", [] (const HttpTestServer& s) { return serverPath (s, "/status/403"); }},
        NoStreamCase{"ServerError", [] (const HttpTestServer& s) { return serverPath (s, "/status/500"); }},
        NoStreamCase{"RedirectWithoutLocation",
                     [] (const HttpTestServer& s) { return serverPath (s, "/status/300"); }},
        NoStreamCase{"RedirectToNotFound",
                     [] (const HttpTestServer& s) { return serverPath (s, "/redirect/2/status/404"); }},
        NoStreamCase{"TooManyRedirects",
                     [] (const HttpTestServer& s) { return serverPath (s, "/redirect/6/file/10"); }},
        // The connection closes before the first body byte; JUCE reports the broken transfer as no stream.
        NoStreamCase{"BodyBrokenOffBeforeFirstByte",
                     [] (const HttpTestServer& s) { return serverPath (s, "/truncated/0/5000"); }},
        NoStreamCase{"ConnectionRefused", [] (const HttpTestServer& s) { return s.refusedUrl(); }},
        NoStreamCase{"DigitBeforeColonIsAUrl", [] (const HttpTestServer&) { return juce::String ("1:x"); }},
        NoStreamCase{"EmptySource", [] (const HttpTestServer&) { return juce::String(); }}),
    [] (const ::testing::TestParamInfo<NoStreamCase>& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (FileDownloaderHttpTest, SendsNoCacheHeaderAndKeepsTheQuery)
{
    // The query reaches the server byte for byte: an escaped time stamp keeps its "+" and its lower-case
    // "%3a", which a re-encoding URL parser would turn into "%20" and "%3A".
    for (const auto* pathAndQuery :
         {"/file/10?nocache=20240131120000&product=7", "/file/10?nocache=7+Dec+2026+1%3a05%3a09+pm"})
    {
        SCOPED_TRACE (pathAndQuery);
        ASSERT_NE (download (pathAndQuery), nullptr);

        const auto request = server->fetchLastRequest();

        EXPECT_EQ (request.headers["Cache-Control"], "No-cache");
        EXPECT_EQ (request.path, juce::String (pathAndQuery));
    }
}

TEST_F (FileDownloaderHttpTest, HtmlErrorPageWithStatus200IsContent)
{
    // Telling an error page from a targets file is the caller's judgement, not the downloader's.
    const auto data = download ("/html-error");

    ASSERT_NE (data, nullptr);
    EXPECT_TRUE (data->toString().startsWith ("<!DOCTYPE HTML"));
    EXPECT_EQ (reporter.texts.back(), "Download is complete");
}

TEST_F (FileDownloaderHttpTest, FollowsRedirectsToTheFile)
{
    const auto data = download ("/redirect/5/file/2000");

    ASSERT_NE (data, nullptr);
    EXPECT_TRUE (sameBytes (*data, patternBytes (2000)));
}

// Redirects between the plain and the secure server: a download asked for
// over https never goes on over http, and no redirect leads outside the web;
// a refusal says so, in words that name both addresses. Runs with the https
// server under tests/support/with-test-ca only.
TEST_F (FileDownloaderHttpTest, RedirectsNeverLeaveHttpsOrTheWeb)
{
    if (!server->servesHttps())
        GTEST_SKIP() << "no trusted test certificate: run under tests/support/with-test-ca";

    const auto plainFile = server->urlFor ("/file/100");
    const auto secureFile = server->secureUrlFor ("/file/100");
    const auto redirectTo = [] (const juce::String& address)
    { return "/redirect-to/" + juce::URL::addEscapeChars (address, false); };

    const struct
    {
        const char* name;
        juce::String source;
        bool delivered;
        juce::String reason;
    } cases[] = {
        {"https itself", secureFile, true, {}},
        {"https to https", server->secureUrlFor (redirectTo (secureFile)), true, {}},
        {"http to https", server->urlFor (redirectTo (secureFile)), true, {}},
        {"http to http", server->urlFor (redirectTo (plainFile)), true, {}},
        {"https to http", server->secureUrlFor (redirectTo (plainFile)), false,
         "The secure address " + server->secureUrlFor (redirectTo (plainFile)) +
             " redirected the download to " + plainFile + ", which is not secure: the download was refused."},
        {"https to http in the second hop",
         server->secureUrlFor (redirectTo (server->secureUrlFor (redirectTo (plainFile)))), false,
         "The secure address " + server->secureUrlFor (redirectTo (plainFile)) +
             " redirected the download to " + plainFile + ", which is not secure: the download was refused."},
        {"http to a file", server->urlFor (redirectTo ("file:///etc/hostname")), false,
         "The address " + server->urlFor (redirectTo ("file:///etc/hostname")) +
             " redirected the download to file:///etc/hostname, which is not a web address: the download was "
             "refused."},
        {"one redirect too many", server->urlFor ("/redirect/6/file/10"), false,
         "The address " + server->urlFor ("/redirect/6/file/10") +
             " redirected the download more than 5 times: the download was stopped."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String reason = "left from before";
        const auto data = downloader.downloadFile (c.source, nullptr, nullptr, &reporter, nullptr, &reason);

        EXPECT_EQ (data != nullptr, c.delivered);
        if (data != nullptr)
        {
            EXPECT_TRUE (sameBytes (*data, patternBytes (100)));
        }
        EXPECT_EQ (reason, c.reason);
    }
}

TEST_F (FileDownloaderHttpTest, NoContentReplyGivesAnEmptyBlock)
{
    const auto data = download ("/status/204");

    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->getSize(), 0u);
    EXPECT_THAT (reporter.texts, ElementsAreArray (Statuses{"Connecting...", "Download is complete"}));
}

// A body cut short is not the file, however much of it arrived: an image cut
// at a record boundary would otherwise pass every later check.
TEST_F (FileDownloaderHttpTest, TruncatedBodyIsNotTakenForTheFile)
{
    const auto data = download ("/truncated/3000/5000");

    EXPECT_EQ (data, nullptr);
    EXPECT_THAT (reporter.texts,
                 ElementsAreArray (Statuses{"Connecting...", "Downloaded 1 KB...", "Downloaded 2 KB...",
                                            "Downloaded 2 KB...", "Download was aborted"}));
}

TEST_F (FileDownloaderHttpTest, SlowBodyIsReadInFullChunksAcrossPauses)
{
    const auto data = download ("/slow/3000/1000/100");

    ASSERT_NE (data, nullptr);
    EXPECT_TRUE (sameBytes (*data, patternBytes (3000)));
    EXPECT_THAT (reporter.texts,
                 ElementsAreArray (Statuses{"Connecting...", "Downloaded 1 KB...", "Downloaded 2 KB...",
                                            "Downloaded 2 KB...", "Download is complete"}));
}

TEST_F (FileDownloaderHttpTest, WithoutReporterGivesTheSameResults)
{
    const auto reported = download ("/file/2500");
    const auto unreported =
        downloader.downloadFile (server->urlFor ("/file/2500"), nullptr, nullptr, nullptr);
    AbortOnCall abort{1};
    const auto aborted =
        downloader.downloadFile (server->urlFor ("/file/2500"), &AbortOnCall::shouldAbort, &abort, nullptr);

    ASSERT_NE (reported, nullptr);
    ASSERT_NE (unreported, nullptr);
    EXPECT_TRUE (sameBytes (*unreported, *reported));
    EXPECT_EQ (aborted, nullptr);
}

TEST_F (FileDownloaderHttpTest, NeedsNoMessageManager)
{
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);

    const auto data = download ("/file/100");

    ASSERT_NE (data, nullptr);
    EXPECT_TRUE (sameBytes (*data, patternBytes (100)));
}

// A write to a connection whose peer is gone must fail that write, not end
// the program: the HTTP stack below the downloader is told to leave signals
// alone, so nothing else stops the default SIGPIPE action. Windows has no
// such signal.
#if !JUCE_WINDOWS
TEST_F (FileDownloaderHttpTest, AWriteToADroppedConnectionFailsInsteadOfEndingTheProgram)
{
    ASSERT_NE (download ("/file/10"), nullptr);

    int ends[2] = {-1, -1};
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close (ends[1]);

    const char byte = 0;
    const auto written = ::write (ends[0], &byte, 1);
    const auto writeError = errno;
    ::close (ends[0]);

    EXPECT_EQ (written, -1);
    EXPECT_EQ (writeError, EPIPE);
}
#endif

TEST_F (FileDownloaderHttpTest, StopsOnceTheDataPassesTheLimit)
{
    const auto atLimit = downloader.downloadFileWithLimits (server->urlFor ("/file/4096"), nullptr, nullptr,
                                                            &reporter, {4096});

    ASSERT_NE (atLimit, nullptr);
    EXPECT_TRUE (sameBytes (*atLimit, patternBytes (4096)));

    RecordingStatusReporter overLimitReporter;
    const auto overLimit = downloader.downloadFileWithLimits (server->urlFor ("/file/4097"), nullptr, nullptr,
                                                              &overLimitReporter, {4096});

    EXPECT_EQ (overLimit, nullptr);
    EXPECT_THAT (
        overLimitReporter.texts,
        ElementsAreArray (Statuses{"Connecting...", "Downloaded 1 KB...", "Downloaded 2 KB...",
                                   "Downloaded 3 KB...", "Downloaded 4 KB...", "Download was aborted"}));
}

// The callers' shape: a worker thread that is also the downloader, stopped through threadShouldExit.
class DownloadThread : public juce::Thread, public FileDownloader
{
public:
    DownloadThread (const juce::String& sourceToRead, StatusReporter& reporterToUse,
                    DownloadCanceller* cancellerToUse = nullptr)
        : juce::Thread ("download")
        , source (sourceToRead)
        , reporter (reporterToUse)
        , canceller (cancellerToUse)
    {
    }

    ~DownloadThread() override { stopThread (60000); }

    void run() override { result = downloadFile (source, &threadShouldStop, this, &reporter, canceller); }

    std::unique_ptr<juce::MemoryBlock> result;

private:
    static bool threadShouldStop (void* thread)
    {
        return static_cast<DownloadThread*> (thread)->threadShouldExit();
    }

    const juce::String source;
    StatusReporter& reporter;
    DownloadCanceller* const canceller;
};

// Asks the thread to stop as soon as the first chunk is reported, as a Cancel click would.
class CancellingStatusReporter : public StatusReporter
{
public:
    void setStatus (const juce::String& text) override
    {
        texts.push_back (text.toStdString());

        if (text.startsWith ("Downloaded") && threadToCancel != nullptr)
            threadToCancel->signalThreadShouldExit();
    }

    juce::Thread* threadToCancel = nullptr;
    Statuses texts;
};

TEST_F (FileDownloaderHttpTest, WorkerThreadStopsWhenAskedToExit)
{
    CancellingStatusReporter cancellingReporter;
    DownloadThread thread (server->urlFor ("/file/4096"), cancellingReporter);
    cancellingReporter.threadToCancel = &thread;

    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (thread.waitForThreadToExit (10000));

    EXPECT_EQ (thread.result, nullptr);
    EXPECT_THAT (cancellingReporter.texts,
                 ElementsAreArray (Statuses{"Connecting...", "Downloaded 1 KB...", "Download was aborted"}));
}

// A download that waits in its web call, for a server that took the connection and never answers or for the
// next chunk of a body that stalls, sits there until its time-out (half a minute) unless a cancel reaches
// into the wait: the abort test between chunks comes too late.
struct CancelCase
{
    const char* name;
    // The source on the test server.
    std::function<juce::String (const HttpTestServer&)> source;
    // The status after which the download is cancelled, from the test thread.
    const char* cancelAfterStatus;
};

void PrintTo (const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadCancelTest : public FileDownloaderHttpTest, public ::testing::WithParamInterface<CancelCase>
{
};

// Signals when the download reports the awaited status; called on the download's thread.
class StatusWaiter : public StatusReporter
{
public:
    explicit StatusWaiter (const char* statusToAwait)
        : awaited (statusToAwait)
    {
    }

    void setStatus (const juce::String& text) override
    {
        if (text == awaited)
            reached.signal();
    }

    const juce::String awaited;
    juce::WaitableEvent reached{true};
};

TEST_P (DownloadCancelTest, EndsTheDownloadWithNothingLongBeforeItsTimeOut)
{
    const auto& c = GetParam();
    StatusWaiter reporter (c.cancelAfterStatus);
    DownloadCanceller canceller;
    DownloadThread thread (c.source (*server), reporter, &canceller);

    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (reporter.reached.wait (10000));

    // Gives the download time to be inside its wait.
    juce::Thread::sleep (300);
    canceller.cancel();

    // Far below the 30 s the wait would otherwise take.
    ASSERT_TRUE (thread.waitForThreadToExit (10000));
    EXPECT_EQ (thread.result, nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    FileDownloader, DownloadCancelTest,
    ::testing::Values (CancelCase{"WhileTheServerNeverAnswers",
                                  [] (const HttpTestServer& s) { return s.silentUrl(); }, "Connecting..."},
                       CancelCase{"WhileTheBodyStalls",
                                  [] (const HttpTestServer& s) { return s.urlFor ("/slow/4096/1024/40000"); },
                                  "Downloaded 1 KB..."}),
    [] (const ::testing::TestParamInfo<CancelCase>& info) { return std::string (info.param.name); });

// Without a cancel, a wait for a server that stopped talking ends with the time-out, whatever the platform's
// own web calls do about theirs.
struct TimeOutCase
{
    const char* name;
    std::function<juce::String (const HttpTestServer&)> source;
    Statuses expectedStatuses;
};

void PrintTo (const TimeOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadTimeOutTest : public FileDownloaderHttpTest, public ::testing::WithParamInterface<TimeOutCase>
{
};

TEST_P (DownloadTimeOutTest, GivesNothing)
{
    const auto& c = GetParam();
    Downloader::Limits limits;
    limits.waitTimeoutMs = 500;

    EXPECT_EQ (downloader.downloadFileWithLimits (c.source (*server), nullptr, nullptr, &reporter, limits),
               nullptr);
    EXPECT_THAT (reporter.texts, ElementsAreArray (c.expectedStatuses));
}

INSTANTIATE_TEST_SUITE_P (
    FileDownloader, DownloadTimeOutTest,
    ::testing::Values (TimeOutCase{"WhenTheServerNeverAnswers",
                                   [] (const HttpTestServer& s) { return s.silentUrl(); },
                                   Statuses{"Connecting..."}},
                       TimeOutCase{"WhenTheBodyStalls",
                                   [] (const HttpTestServer& s)
                                   { return s.urlFor ("/slow/4096/1024/40000"); },
                                   Statuses{"Connecting...", "Downloaded 1 KB...", "Download was aborted"}}),
    [] (const ::testing::TestParamInfo<TimeOutCase>& info) { return std::string (info.param.name); });

TEST_F (FileDownloaderHttpTest, CancelledCancellerOpensNoConnection)
{
    RecordingStatusReporter reporter;
    DownloadCanceller canceller;
    canceller.cancel();

    EXPECT_EQ (
        Downloader().downloadFile (server->urlFor ("/file/10"), nullptr, nullptr, &reporter, &canceller),
        nullptr);
    EXPECT_NE (server->fetchLastRequest().path, "/file/10");
}

//==============================================================================
struct ClassificationCase
{
    const char* name;
    const char* source;
    bool isLocal;
};

void PrintTo (const ClassificationCase& classificationCase, std::ostream* os)
{
    *os << classificationCase.name;
}

class SourceClassificationTest : public ::testing::TestWithParam<ClassificationCase>
{
};

TEST_P (SourceClassificationTest, TellsLocalPathsFromUrls)
{
    EXPECT_EQ (FileDownloader::isLocalPath (juce::String::fromUTF8 (GetParam().source)), GetParam().isLocal)
        << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P (
    Sources, SourceClassificationTest,
    ::testing::Values (ClassificationCase{"WindowsDrivePath", "C:\\images\\a.bin", true},
                       ClassificationCase{"WindowsSharePath", "\\\\server\\share\\a.bin", true},
                       ClassificationCase{"PosixPath", "/tmp/a.bin", true},
                       ClassificationCase{"RootedBackslashPath", "\\a.bin", true},
                       ClassificationCase{"ShortDrivePath", "c:x", true},
                       ClassificationCase{"BareDrive", "Z:", true},
                       ClassificationCase{"DigitBeforeColon", "1:x", false},
                       ClassificationCase{"LeadingColon", ":x", false},
                       ClassificationCase{"SingleLetter", "c", false}, ClassificationCase{"Empty", "", false},
                       ClassificationCase{"ColonThird", "ab:c", false},
                       ClassificationCase{"NonAsciiLetterBeforeColon", "\xc3\xa9:x", false},
                       ClassificationCase{"RelativePath", "relative/a.bin", false},
                       ClassificationCase{"HttpUrl", "http://example.com/a.bin", false},
                       ClassificationCase{"HttpsUrl", "https://example.com/a.bin", false},
                       ClassificationCase{"FileUrl", "file:///tmp/a.bin", false}),
    [] (const ::testing::TestParamInfo<ClassificationCase>& info) { return std::string (info.param.name); });

//==============================================================================
class FileDownloaderLocalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ctest runs test processes side by side: a shared name would let one
        // process delete the folder another is still using.
        directory = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("FileDownloaderTest-" + juce::Uuid().toString());
        ASSERT_TRUE (directory.createDirectory());
    }

    void TearDown() override { directory.deleteRecursively(); }

    juce::File writeFile (const juce::String& name, const juce::MemoryBlock& content)
    {
        // Not replaceWithData: given no data, it deletes the file instead of leaving it empty.
        auto file = directory.getChildFile (name);
        EXPECT_TRUE (file.create().wasOk());
        EXPECT_TRUE (file.appendData (content.getData(), content.getSize()));
        return file;
    }

    juce::File directory;
    Downloader downloader;
    RecordingStatusReporter reporter;
};

TEST_F (FileDownloaderLocalTest, ReadsAnAbsolutePathLikeADownload)
{
    const auto file = writeFile ("a.bin", patternBytes (2500));

    const auto data = downloader.downloadFile (file.getFullPathName(), nullptr, nullptr, &reporter);

    ASSERT_NE (data, nullptr);
    EXPECT_TRUE (sameBytes (*data, patternBytes (2500)));
    EXPECT_THAT (reporter.texts,
                 ElementsAreArray (Statuses{"Connecting...", "Downloaded 1 KB...", "Downloaded 2 KB...",
                                            "Downloaded 2 KB...", "Download is complete"}));
}

TEST_F (FileDownloaderLocalTest, EmptyFileGivesAnEmptyBlock)
{
    const auto file = writeFile ("empty.bin", {});

    const auto data = downloader.downloadFile (file.getFullPathName(), nullptr, nullptr, &reporter);

    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->getSize(), 0u);
    EXPECT_THAT (reporter.texts, ElementsAreArray (Statuses{"Connecting...", "Download is complete"}));
}

TEST_F (FileDownloaderLocalTest, FileUrlIsReadDirectly)
{
    const auto file = writeFile ("a.bin", patternBytes (100));

    const auto data =
        downloader.downloadFile (juce::URL (file).toString (false), nullptr, nullptr, &reporter);

    ASSERT_NE (data, nullptr);
    EXPECT_TRUE (sameBytes (*data, patternBytes (100)));
}

TEST_F (FileDownloaderLocalTest, MissingFilesAndDirectoriesGiveNothing)
{
    const juce::String sources[] = {
        directory.getChildFile ("missing.bin").getFullPathName(),
        directory.getFullPathName(),
        "C:\\images\\a.bin",
        "\\\\server\\share\\a.bin",
    };

    for (const auto& source : sources)
    {
        RecordingStatusReporter sourceReporter;

        EXPECT_EQ (downloader.downloadFile (source, nullptr, nullptr, &sourceReporter), nullptr) << source;
        EXPECT_THAT (sourceReporter.texts, ElementsAreArray (Statuses{"Connecting..."})) << source;
    }
}

#if !JUCE_WINDOWS
// A FIFO nobody writes to, or a terminal, would block the read beyond the
// reach of any cancel, and /dev/zero never ends; each must fail at once.
TEST_F (FileDownloaderLocalTest, OnlyRegularFilesAreRead)
{
    const auto fifo = directory.getChildFile ("image.fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkToFifo = directory.getChildFile ("image.bin");
    ASSERT_TRUE (fifo.createSymbolicLink (linkToFifo, true));

    const juce::String sources[] = {
        fifo.getFullPathName(),
        linkToFifo.getFullPathName(),
        juce::URL (fifo).toString (false),
        "/dev/zero",
        "file:///dev/zero",
        "/dev/tty",
    };

    for (const auto& source : sources)
        EXPECT_EQ (downloader.downloadFile (source, nullptr, nullptr, nullptr), nullptr) << source;
}
#endif

// On Linux these names are legal relative file names; reading them would fetch whatever the working
// directory happens to hold instead of the file the source names. On Windows they are what they say.
#if !JUCE_WINDOWS
TEST_F (FileDownloaderLocalTest, DriveLetterPathIsNotLookedUpInTheWorkingDirectory)
{
    writeFile ("c:x", patternBytes (10));
    writeFile ("C:\\images\\a.bin", patternBytes (10));
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (directory.setAsCurrentWorkingDirectory());

    const auto shortName = downloader.downloadFile ("c:x", nullptr, nullptr, nullptr);
    const auto windowsPath = downloader.downloadFile ("C:\\images\\a.bin", nullptr, nullptr, nullptr);
    previousDirectory.setAsCurrentWorkingDirectory();

    EXPECT_EQ (shortName, nullptr);
    EXPECT_EQ (windowsPath, nullptr);
}
#endif

TEST_F (FileDownloaderLocalTest, LimitIsTwoHundredFiftySixMebibytes)
{
    // One byte over the limit, in a sparse file so that nothing of this size is written to disk. The last
    // chunk reported brings the count to exactly 256 MiB, which shows the limit itself is still accepted.
    const auto overLimit = directory.getChildFile ("over-limit.bin");
    ASSERT_TRUE (overLimit.create().wasOk());
    std::filesystem::resize_file (overLimit.getFullPathName().toStdString(), 256 * 1024 * 1024 + 1);

    EXPECT_EQ (downloader.downloadFile (overLimit.getFullPathName(), nullptr, nullptr, &reporter), nullptr);
    EXPECT_EQ (reporter.texts.size(), 1u + 256 * 1024 + 1u);
    EXPECT_THAT (lastStatuses (reporter.texts, 3),
                 ElementsAreArray (Statuses{"Downloaded 255.999 MB...", "Downloaded 256.000 MB...",
                                            "Download was aborted"}));
}
} // namespace
