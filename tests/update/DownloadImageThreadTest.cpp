/*
 * Runs DownloadImageThread against local files and a loopback HTTP server, and checks which
 * downloads it hands over as image data. Each test builds a worker on a revision that points at a
 * URL and runs it through startAndRunModally on a ShownPage with a RecordingReporter. It then
 * waits with finishWithin or waitForThreadToExit and reads getResult, takeImageData and the
 * reported texts. The fixture gives each test a fresh temporary folder and server, and the case
 * tables build their URLs only after SetUp, because those URLs need both.
 */
#include "WorkerTestSupport.h"

#include "catalogue/ImageIntegrity.h"
#include "platform/Sha256.h"
#include "tests/support/FirmwareImageBuilder.h"
#include "tests/support/HttpTestServer.h"
#include "update/DownloadImageThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace WorkerTestSupport;

namespace
{
using Result = DownloadImageThread::Result;
using Bytes = std::vector<uint8_t>;

// Two records, 0x300 bytes at 0 and 0x10 bytes at 0x8000, built once and used both as file content
// and as the data a good download must hand over.
const Bytes goodImage = FirmwareImageBuilder().record (0x0000, 0x300).record (0x8000, 0x10).build();

// Public, so that the case table can build its URLs on it.
class DownloadThreadTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Made in SetUp rather than held as a plain member, so each test gets a new server
        // instance.
        server = std::make_unique<HttpTestServer>();
        // The Uuid in the name keeps separate runs, or folders left behind by earlier runs, from
        // sharing a folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarnfield-image-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String writeFile (const Bytes& content)
    {
        // getNonexistentChildFile picks a new name on each call, so a test that writes several
        // files never overwrites an earlier one.
        const auto file = folder.getNonexistentChildFile ("image", ".bin", false);

        // replaceWithData deletes the file instead of writing nothing.
        EXPECT_TRUE (content.empty() ? file.create().wasOk()
                                     : file.replaceWithData (content.data(), content.size()));
        return file.getFullPathName();
    }

    std::unique_ptr<HttpTestServer> server;
    juce::File folder;
    ShownPage page;
    RecordingReporter reporter;
};

struct DownloadCase
{
    const char* name;
    // A function of the fixture, because the server and the folder that a URL rests on exist only
    // once SetUp has run.
    std::function<juce::String (DownloadThreadTest&)> url;
    Result expectedResult;
    // The data handed over; unused unless the result is imageDownloaded.
    Bytes expectedData;
};

// Local files test the signature check on exact bytes. The HTTP paths cover an empty body, an HTML
// page, pattern data, a 404, a refused connection and a transfer cut off partway. Content that
// arrives but fails the check gives notAnImage, and content that never arrives whole gives
// nothingDownloaded.
const DownloadCase downloadCases[] = {
    {"GoodImage", [] (DownloadThreadTest& t) { return t.writeFile (goodImage); }, Result::imageDownloaded,
     goodImage},
    {"SignatureAlone",
     [] (DownloadThreadTest& t) {
         return t.writeFile ({0x00, 0x5C, 0x00, 0x05});
     },
     Result::imageDownloaded,
     {0x00, 0x5C, 0x00, 0x05}},
    {"WrongSignature",
     [] (DownloadThreadTest& t) {
         return t.writeFile ({0x00, 0x5C, 0x00, 0x06, 0x00, 0x00});
     },
     Result::notAnImage,
     {}},
    {"ThreeBytesOfTheSignature",
     [] (DownloadThreadTest& t) {
         return t.writeFile ({0x00, 0x5C, 0x00});
     },
     Result::notAnImage,
     {}},
    {"EmptyFile", [] (DownloadThreadTest& t) { return t.writeFile ({}); }, Result::notAnImage, {}},
    {"EmptyBodyOverHttp",
     [] (DownloadThreadTest& t) { return t.server->urlFor ("/file/0"); },
     Result::notAnImage,
     {}},
    {"WebPageInsteadOfTheImage",
     [] (DownloadThreadTest& t) { return t.server->urlFor ("/html-error"); },
     Result::notAnImage,
     {}},
    {"PatternDataOverHttp",
     [] (DownloadThreadTest& t) { return t.server->urlFor ("/file/5000"); },
     Result::notAnImage,
     {}},
    {"NotFound",
     [] (DownloadThreadTest& t) { return t.server->urlFor ("/status/404"); },
     Result::nothingDownloaded,
     {}},
    {"ConnectionRefused",
     [] (DownloadThreadTest& t) { return t.server->refusedUrl(); },
     Result::nothingDownloaded,
     {}},
    {"TransferBrokenOff",
     [] (DownloadThreadTest& t) { return t.server->urlFor ("/truncated/2048/4096"); },
     Result::nothingDownloaded,
     {}},
    {"MissingFile",
     [] (DownloadThreadTest& t) { return t.folder.getChildFile ("missing.bin").getFullPathName(); },
     Result::nothingDownloaded,
     {}},
};

// Makes gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo (const DownloadCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadThreadCasesTest : public DownloadThreadTest, public ::testing::WithParamInterface<DownloadCase>
{
};

TEST_P (DownloadThreadCasesTest, KeepsOnlyDataWithTheImageSignature)
{
    const auto& c = GetParam();
    DownloadImageThread worker (revisionAt (c.url (*this)), &page, &reporter);

    // The modal loop ends with 1 in every case in this table, the failing ones included; only a
    // cancel ends it with 0, as the cancel test below expects.
    ASSERT_EQ (startAndRunModally (worker, page), 1);
    ASSERT_TRUE (worker.finishWithin (patienceMs));

    EXPECT_EQ (worker.getResult(), c.expectedResult);
    // Must be null whenever the result is anything other than imageDownloaded.
    const auto data = worker.takeImageData();

    if (c.expectedResult == Result::imageDownloaded)
    {
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (*data, juce::MemoryBlock (c.expectedData.data(), c.expectedData.size()));
    }
    else
    {
        EXPECT_EQ (data, nullptr);
    }
}

// Names each generated test after its case, for example
// .../KeepsOnlyDataWithTheImageSignature/GoodImage.
INSTANTIATE_TEST_SUITE_P (Downloads, DownloadThreadCasesTest, ::testing::ValuesIn (downloadCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (DownloadThreadTest, ReportsTheDownloadersTexts)
{
    DownloadImageThread worker (revisionAt (writeFile (goodImage)), &page, &reporter);

    ASSERT_EQ (startAndRunModally (worker, page), 1);
    ASSERT_TRUE (worker.finishWithin (patienceMs));

    const auto texts = reporter.getTexts();
    // Only the first and last texts are fixed; at least one other text lies between them.
    ASSERT_GE (texts.size(), 3);
    EXPECT_EQ (texts[0], "Connecting...");
    EXPECT_EQ (texts[texts.size() - 1], "Download is complete");
}

TEST_F (DownloadThreadTest, WorksTheSameWithoutPageOrReporter)
{
    DownloadImageThread worker (revisionAt (writeFile (goodImage)), nullptr, nullptr);
    // Without a page there is no modal loop, so the thread is started directly.
    worker.startThread();

    // finishWithin would ask the download to stop; the wizard calls it only
    // once the page's modal loop has returned.
    ASSERT_TRUE (worker.waitForThreadToExit (patienceMs));
    EXPECT_EQ (worker.getResult(), Result::imageDownloaded);
    EXPECT_NE (worker.takeImageData(), nullptr);
}

TEST_F (DownloadThreadTest, CancelStopsTheDownloadAfterAChunkWithNoData)
{
    // The slow path serves chunks * 1024 = 102400 bytes, which the test counts as 100 chunks of
    // 1024.
    constexpr int chunks = 100;
    DownloadImageThread worker (
        revisionAt (server->urlFor (juce::String::formatted ("/slow/%d/1024/100", chunks * 1024))), &page,
        &reporter);

    // Clicks the page's Cancel once the first chunk has been reported, so the loop returns 0
    // rather than 1.
    cancelAfterFirstChunk (reporter, page);

    ASSERT_EQ (startAndRunModally (worker, page), 0);
    ASSERT_TRUE (worker.waitForThreadToExit (patienceMs));

    EXPECT_EQ (worker.getResult(), Result::nothingDownloaded);
    EXPECT_EQ (worker.takeImageData(), nullptr);
    EXPECT_EQ (reporter.getTexts()[reporter.getTexts().size() - 1], "Download was aborted");
    // Fewer "Downloaded" texts than chunks shows the transfer stopped before its end.
    EXPECT_LT (reporter.countTextsStartingWith ("Downloaded"), chunks);
}
struct ImageCheckCase
{
    const char* name;
    // The hash the catalogue gives: "good" for goodImage's, "other" for one of
    // different bytes, "" for none.
    const char* sha256;
    // The size the catalogue gives; nullopt means no size, so only the hash is compared.
    std::optional<juce::int64> size;
    Result expectedResult;
    const char* expectedFailureText;
};

void PrintTo (const ImageCheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImageCheckTest : public DownloadThreadTest, public ::testing::WithParamInterface<ImageCheckCase>
{
};

TEST_P (ImageCheckTest, HandsOverOnlyTheImageTheCatalogueDescribes)
{
    const auto& c = GetParam();
    // Same records as goodImage, but the first record's bytes are all 0x11. The size therefore
    // matches and only the hash can tell the two apart; the assertion keeps that true.
    const Bytes otherImage =
        FirmwareImageBuilder().record (0x0000, Bytes (0x300, 0x11)).record (0x8000, 0x10).build();
    ASSERT_EQ (otherImage.size(), goodImage.size());

    const auto hashOf = [] (const Bytes& bytes) { return Sha256::hexDigestOf (bytes.data(), bytes.size()); };
    // Turns the case's tag into a hash; an empty string means the catalogue gives none.
    const juce::String sha256 = juce::String (c.sha256) == "good"    ? hashOf (goodImage)
                                : juce::String (c.sha256) == "other" ? hashOf (otherImage)
                                                                     : juce::String();

    DownloadImageThread worker (revisionAt (writeFile (goodImage), sha256, c.size), &page, &reporter);

    ASSERT_EQ (startAndRunModally (worker, page), 1);
    ASSERT_TRUE (worker.finishWithin (patienceMs));

    EXPECT_EQ (worker.getResult(), c.expectedResult);
    EXPECT_EQ (worker.takeImageData() != nullptr, c.expectedResult == Result::imageDownloaded);

    // Failure texts show only the first 12 hex digits of each hash, so the placeholders are filled
    // the same way.
    const auto expectedText = juce::String (c.expectedFailureText)
                                  .replace ("<good>", hashOf (goodImage).substring (0, 12))
                                  .replace ("<other>", hashOf (otherImage).substring (0, 12));
    EXPECT_EQ (worker.getFailureText(), expectedText);
}

// In LongerThanExpected the catalogue size is one less than the file's. With goodImage at 804
// bytes, the text reads "expected 803", "received 804". A successful case must leave
// getFailureText empty.
const ImageCheckCase imageCheckCases[] = {
    {"MatchingHashAndSize", "good", (juce::int64)goodImage.size(), Result::imageDownloaded, ""},
    {"MatchingHashAlone", "good", std::nullopt, Result::imageDownloaded, ""},
    {"OtherBytesOfTheSameSize", "other", (juce::int64)goodImage.size(), Result::imageMismatch,
     "The firmware image is damaged: expected SHA-256 <other>..., received <good>..."},
    {"LongerThanExpected", "good", (juce::int64)goodImage.size() - 1, Result::imageMismatch,
     "The firmware image has the wrong size: expected 803 bytes, received 804 bytes"},
};

INSTANTIATE_TEST_SUITE_P (Downloads, ImageCheckTest, ::testing::ValuesIn (imageCheckCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
