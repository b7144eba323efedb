/*
 * Tests for TargetsInfoDownloadThread. It tries an ordered list of sources (local paths, file URLs
 * and HTTP URLs) and reports status as it goes. The first source that yields a document decides
 * the outcome: either a catalogue, or the parser's message as the error text. Sources that give
 * nothing, or only an HTML page, are passed over. A table-driven suite pins down which source
 * decides and which request the test server saw last. Further tests cover the status-text
 * sequence, running without page or reporter, cancellation, a reporter that throws, and the static
 * helpers decodeDocumentText and isHtmlPage.
 */
#include "WorkerTestSupport.h"

#include "catalogue/TargetsInfoParser.h"
#include "tests/support/HttpTestServer.h"
#include "update/TargetsInfoDownloadThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace WorkerTestSupport;

namespace
{
using Status = TargetsInfoDownloadThread::Status;

// Reported once before each source is tried; the tests count it to learn how many sources were
// visited.
const char* const locatingText = "Locating targets file...";

// Builds a catalogue with one product whose name is given. Two different names then show which
// source was read, since the tests compare only product names.
std::string catalogueNaming (const std::string& productName)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Config><Brand Name=\"Quenby\"><Family FamilyID=\"0x20\">"
           "<Product Name=\"" +
           productName +
           "\" ProductID=\"0x05\"><Ports><Port Name=\"Synth MIDI\"/></Ports></Product>"
           "</Family></Brand></Config>\n";
}

const std::string localCatalogue = catalogueNaming ("Local Synth");
const std::string otherCatalogue = catalogueNaming ("Other Synth");
// Starts with the exact uppercase doctype that isHtmlPage recognises, so the thread skips it.
const std::string htmlPage =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><body>Moved</body></html>\n";
// The lowercase doctype is not recognised, so this page reaches the parser and fails.
const std::string lowerCaseHtmlPage = "<!doctype html>\n<html><body>Moved</body></html>\n";
// Its elements are never closed, so parsing always throws.
const std::string unclosedXml = "<Config><Brand Name=\"Quenby\">";
// The UTF-8 encoding of U+FEFF.
const std::string byteOrderMark = "\xEF\xBB\xBF";

// The test server's path that serves content as it stands.
juce::String bytesPath (const std::string& content)
{
    // Hex-encodes the content so any bytes, including a byte order mark or zero, survive in the
    // URL path; for example "AB" becomes "/bytes/4142".
    return "/bytes/" + juce::String::toHexString (content.data(), (int)content.size(), 0);
}

// The message parseTargetsInfo gives for text, as the thread should pass it on.
juce::String parserMessageFor (const std::string& text)
{
    // Uses plain fromUTF8 rather than decodeDocumentText. Each case's unparsableText is therefore
    // the text left after any leading byte order mark is dropped;
    // SecondByteOrderMarkIsParsedAsText passes one mark, not two.
    try
    {
        parseTargetsInfo (juce::String::fromUTF8 (text.data(), (int)text.size()));
    }
    catch (const XmlParseException& e)
    {
        return juce::String::fromUTF8 (e.what());
    }

    // Matches no parser message, so a text that unexpectedly parses makes the comparison fail
    // visibly.
    return "(parsed without error)";
}

// Where the thread looks for the targets file.
struct Source
{
    enum Kind
    {
        localFile,   // an absolute path to a file holding `content`
        missingFile, // an absolute path where no file is
        fileUrl,     // a file:// URL of a file holding `content`
        http,        // the test server's URL for the path `content`
        httpBytes,   // the test server's URL that serves `content`
        refused      // an http URL where nothing accepts connections
    };

    Kind kind;
    std::string content;
};

class TargetsThreadTest : public ::testing::Test
{
protected:
    // A new server for each test keeps fetchLastRequest to this test's requests. The Uuid in the
    // folder name keeps concurrent or leftover runs apart.
    void SetUp() override
    {
        server = std::make_unique<HttpTestServer>();
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarnfield-targets-" + juce::Uuid().toString());
        // Asserting in SetUp stops the test before any source is resolved into a folder that does
        // not exist.
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String writeFile (const std::string& content)
    {
        // A new name for each write, so two localFile sources in one case never overwrite each
        // other.
        const auto file = folder.getNonexistentChildFile ("UpdateTargets", ".xml", false);
        EXPECT_TRUE (file.replaceWithData (content.data(), content.size()));
        return file.getFullPathName();
    }

    // Resolving a file source writes the file as a side effect; the other kinds only build a path
    // or URL.
    juce::String resolve (const Source& source)
    {
        switch (source.kind)
        {
        case Source::localFile:
            return writeFile (source.content);
        case Source::missingFile:
            // The Missing folder is never created, so both the file and its parent are absent.
            return folder.getChildFile ("Missing").getChildFile ("UpdateTargets.xml").getFullPathName();
        case Source::fileUrl:
            return juce::URL (juce::File (writeFile (source.content))).toString (false);
        case Source::http:
            return server->urlFor (source.content);
        case Source::httpBytes:
            return server->urlFor (bytesPath (source.content));
        case Source::refused:
            return server->refusedUrl();
        }

        // Reached only for a kind outside the enumerators.
        return {};
    }

    juce::StringArray resolveAll (const std::vector<Source>& sources)
    {
        juce::StringArray resolved;

        for (const auto& source : sources)
            resolved.add (resolve (source));

        return resolved;
    }

    // Keeps the catalogue's order, so the comparison also checks the order.
    static juce::StringArray productNames (const TargetsInfo& catalogue)
    {
        juce::StringArray names;

        for (const auto& product : catalogue)
            names.add (product.name);

        return names;
    }

    std::unique_ptr<HttpTestServer> server;
    juce::File folder;
    ShownPage page;
    RecordingReporter reporter;
};

struct SourcesCase
{
    const char* name;
    std::vector<Source> sources;
    Status expectedStatus;
    // The products of the catalogue read; unused unless the status is catalogueRead.
    juce::StringArray expectedProducts;
    // The text whose parser message is the expected error; unused unless the status is fileDidNotParse.
    std::string unparsableText;
    // The request the server must have seen last; empty: none at all.
    juce::String expectedLastRequest;
};

// A local file that parses decides alone, and the server sees no request. A missing file, a
// refused or 404 URL, or a page with the exact HTML doctype is passed over. Any other document
// ends the search even if it fails to parse: MalformedLocalFileFailsWithoutTryingTheUrl leaves the
// server unasked. An empty text counts as such a document, so "/file/64" gives fileDidNotParse.
const SourcesCase sourcesCases[] = {
    {"LocalFileIsUsedWithoutAskingTheServer",
     {{Source::localFile, localCatalogue}, {Source::http, "/file/64"}},
     Status::catalogueRead,
     {"Local Synth"},
     {},
     {}},
    {"MissingLocalFileFallsBackToTheUrl",
     {{Source::missingFile, {}}, {Source::http, "/file/64"}},
     // The server's pattern starts with a zero byte, so the text is empty.
     Status::fileDidNotParse,
     {},
     "",
     "/file/64"},
    {"MissingLocalFileFallsBackToAFileUrl",
     {{Source::missingFile, {}}, {Source::fileUrl, otherCatalogue}},
     Status::catalogueRead,
     {"Other Synth"},
     {},
     {}},
    {"HtmlReplyIsSkipped",
     {{Source::http, "/html-error"}, {Source::localFile, otherCatalogue}},
     Status::catalogueRead,
     {"Other Synth"},
     {},
     "/html-error"},
    {"HtmlFileIsSkipped",
     {{Source::localFile, htmlPage}, {Source::localFile, otherCatalogue}},
     Status::catalogueRead,
     {"Other Synth"},
     {},
     {}},
    {"LowerCaseDoctypeIsParsedAndFails",
     {{Source::localFile, lowerCaseHtmlPage}, {Source::localFile, otherCatalogue}},
     Status::fileDidNotParse,
     {},
     lowerCaseHtmlPage,
     {}},
    {"MalformedLocalFileFailsWithoutTryingTheUrl",
     {{Source::localFile, unclosedXml}, {Source::http, "/file/64"}},
     Status::fileDidNotParse,
     {},
     unclosedXml,
     {}},
    {"UnexpectedElementFailsWithTheParsersText",
     {{Source::localFile, "<Config><Family/></Config>"}},
     Status::fileDidNotParse,
     {},
     "<Config><Family/></Config>",
     {}},
    {"TextEndsAtTheFirstZeroByte",
     {{Source::localFile, localCatalogue + std::string (1, '\0') + "<unclosed"}},
     Status::catalogueRead,
     {"Local Synth"},
     {},
     {}},
    {"TextIsDecodedAsUtf8",
     {{Source::localFile, catalogueNaming ("Qu\xC3\xA9nby \xE2\x80\x93 Synth")}},
     Status::catalogueRead,
     {juce::String::fromUTF8 ("Qu\xC3\xA9nby \xE2\x80\x93 Synth")},
     {},
     {}},
    {"MalformedUtf8BecomesReplacementCharacters",
     {{Source::localFile, catalogueNaming ("A\xC0\x80"
                                           "B\xFF"
                                           "C\xE2\x80")}},
     Status::catalogueRead,
     {juce::String::fromUTF8 ("A\xEF\xBF\xBD\xEF\xBF\xBD"
                              "B\xEF\xBF\xBD"
                              "C\xEF\xBF\xBD\xEF\xBF\xBD")},
     {},
     {}},
    {"ByteOrderMarkBeforeALocalFileIsSkipped",
     {{Source::localFile, byteOrderMark + localCatalogue}, {Source::http, "/file/64"}},
     Status::catalogueRead,
     {"Local Synth"},
     {},
     {}},
    {"ByteOrderMarkBeforeADownloadedFileIsSkipped",
     {{Source::missingFile, {}}, {Source::httpBytes, byteOrderMark + otherCatalogue}},
     Status::catalogueRead,
     {"Other Synth"},
     {},
     bytesPath (byteOrderMark + otherCatalogue)},
    {"HtmlFileAfterAByteOrderMarkIsSkipped",
     {{Source::localFile, byteOrderMark + htmlPage}, {Source::localFile, otherCatalogue}},
     Status::catalogueRead,
     {"Other Synth"},
     {},
     {}},
    {"HtmlReplyAfterAByteOrderMarkIsSkipped",
     {{Source::httpBytes, byteOrderMark + htmlPage}, {Source::localFile, otherCatalogue}},
     Status::catalogueRead,
     {"Other Synth"},
     {},
     bytesPath (byteOrderMark + htmlPage)},
    {"SecondByteOrderMarkIsParsedAsText",
     {{Source::localFile, byteOrderMark + byteOrderMark + localCatalogue},
      {Source::localFile, otherCatalogue}},
     Status::fileDidNotParse,
     {},
     byteOrderMark + localCatalogue,
     {}},
    {"EmptyConfigIsAnEmptyCatalogue", {{Source::localFile, "<Config/>"}}, Status::catalogueRead, {}, {}, {}},
    {"NoSourceAnswers",
     {{Source::missingFile, {}}, {Source::refused, {}}, {Source::http, "/status/404"}},
     Status::noDocument,
     {},
     {},
     "/status/404"},
    {"OnlyHtmlPages",
     {{Source::http, "/html-error"}, {Source::localFile, htmlPage}},
     Status::noDocument,
     {},
     {},
     "/html-error"},
    {"NoSources", {}, Status::noDocument, {}, {}, {}},
};

// gtest prints a failing case by its name instead of dumping the struct's bytes.
void PrintTo (const SourcesCase& c, std::ostream* os)
{
    *os << c.name;
}

class TargetsThreadSourcesTest : public TargetsThreadTest, public ::testing::WithParamInterface<SourcesCase>
{
};

TEST_P (TargetsThreadSourcesTest, FirstSourceWithADocumentDecides)
{
    const auto& c = GetParam();
    TargetsInfoDownloadThread worker (resolveAll (c.sources), &page, &reporter);

    ASSERT_EQ (startAndRunModally (worker, page), 1);
    ASSERT_TRUE (worker.finishWithin (patienceMs));

    EXPECT_EQ (worker.getStatus(), c.expectedStatus);
    // takeCatalogue hands the catalogue over; it is null unless the status is catalogueRead.
    auto catalogue = worker.takeCatalogue();

    if (c.expectedStatus == Status::catalogueRead)
    {
        ASSERT_NE (catalogue, nullptr);
        EXPECT_EQ (productNames (*catalogue), c.expectedProducts);
        // A successful read leaves the error text empty.
        EXPECT_TRUE (worker.getErrorText().isEmpty());
    }
    else
    {
        EXPECT_EQ (catalogue, nullptr);
    }

    if (c.expectedStatus == Status::fileDidNotParse)
    {
        // The error text must equal the parser's own message for the same text, so the thread
        // passes it on unchanged.
        EXPECT_EQ (worker.getErrorText(), parserMessageFor (c.unparsableText));
    }

    // An empty path means no request reached the server at all.
    EXPECT_EQ (server->fetchLastRequest().path, c.expectedLastRequest);
}

// The generated test names come from the case names, which gtest needs to be letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P (Sources, TargetsThreadSourcesTest, ::testing::ValuesIn (sourcesCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Three sources are given, but the expected sequence has only two locating texts. The missing file
// reports locating and connecting and then nothing more. The local file is reported as downloaded
// with its byte count, and the URL after it is never tried.
TEST_F (TargetsThreadTest, ReportsLocatingBeforeEachSourceTried)
{
    const auto local = writeFile (localCatalogue);
    TargetsInfoDownloadThread worker (
        {resolve ({Source::missingFile, {}}), local, server->urlFor ("/file/64")}, &page, &reporter);

    ASSERT_EQ (startAndRunModally (worker, page), 1);
    ASSERT_TRUE (worker.finishWithin (patienceMs));

    // Cast to int to match the %d in the expected text.
    const auto size = (int)juce::File (local).getSize();
    const juce::StringArray expected{locatingText,
                                     "Connecting...",
                                     locatingText,
                                     "Connecting...",
                                     juce::String::formatted ("Downloaded %d bytes...", size),
                                     "Download is complete"};
    EXPECT_EQ (reporter.getTexts(), expected);
}

TEST_F (TargetsThreadTest, WorksTheSameWithoutPageOrReporter)
{
    TargetsInfoDownloadThread worker ({resolve ({Source::missingFile, {}}), writeFile (localCatalogue)},
                                      nullptr, nullptr);
    worker.startThread();

    // finishWithin would ask the download to stop; the wizard calls it only
    // once the page's modal loop has returned.
    ASSERT_TRUE (worker.waitForThreadToExit (patienceMs));
    EXPECT_EQ (worker.getStatus(), Status::catalogueRead);
    ASSERT_NE (worker.takeCatalogue(), nullptr);
}

TEST_F (TargetsThreadTest, CancelStopsTheDownloadAfterAChunkAndTriesNoFurtherSource)
{
    // 100 chunks, 100 ms apart: far longer than a cancelled download may take.
    constexpr int chunks = 100;
    // Formats to "/slow/102400/1024/100", which asks for 100 chunks of 1024 bytes.
    const auto slowUrl = server->urlFor (juce::String::formatted ("/slow/%d/1024/100", chunks * 1024));
    TargetsInfoDownloadThread worker ({slowUrl, writeFile (localCatalogue)}, &page, &reporter);

    cancelAfterFirstChunk (reporter, page);

    // A cancelled run returns 0 from the modal loop, where a run that finishes on its own returns
    // 1.
    ASSERT_EQ (startAndRunModally (worker, page), 0);

    // Not asked to exit: only the end of the modal state stops the download.
    ASSERT_TRUE (worker.waitForThreadToExit (patienceMs));

    EXPECT_EQ (worker.getStatus(), Status::noDocument);
    EXPECT_EQ (worker.takeCatalogue(), nullptr);
    // The last text is the abort message, so nothing is reported after cancelling.
    EXPECT_EQ (reporter.getTexts()[reporter.getTexts().size() - 1], "Download was aborted");
    // Fewer Downloaded reports than chunks shows the download stopped early.
    EXPECT_LT (reporter.countTextsStartingWith ("Downloaded"), chunks);
    // Only one locating text shows the local file after the URL was never tried.
    EXPECT_EQ (reporter.countTextsStartingWith (locatingText), 1);
}

// A reporter that fails once, on the first text that begins with failOn.
class FailingReporter : public StatusReporter
{
public:
    explicit FailingReporter (const juce::String& textToFailOn)
        : failOn (textToFailOn)
    {
    }

    // Throws only on the first matching text; afterwards failed lets every text through, so the
    // next source can report normally.
    void setStatus (const juce::String& text) override
    {
        if (!failed && text.startsWith (failOn))
        {
            failed = true;
            throw std::runtime_error ("reporter failed");
        }
    }

private:
    const juce::String failOn;
    bool failed = false;
};

TEST_F (TargetsThreadTest, SourceThatFailsUnexpectedlyYieldsNoDocument)
{
    // Each text fails the first file at a different point. In every case that file yields no
    // document and the second file is read, giving "Other Synth".
    for (const juce::String failOn : {locatingText, "Connecting...", "Download is complete"})
    {
        SCOPED_TRACE (failOn);
        FailingReporter failing (failOn);
        TargetsInfoDownloadThread worker ({writeFile (localCatalogue), writeFile (otherCatalogue)}, &page,
                                          &failing);

        ASSERT_EQ (startAndRunModally (worker, page), 1);
        ASSERT_TRUE (worker.finishWithin (patienceMs));

        EXPECT_EQ (worker.getStatus(), Status::catalogueRead);
        const auto catalogue = worker.takeCatalogue();
        ASSERT_NE (catalogue, nullptr);
        EXPECT_EQ (productNames (*catalogue), juce::StringArray{"Other Synth"});
    }
}
// Each byte of a malformed sequence becomes its own U+FFFD. The overlong C0 80 gives two
// replacements, F4 90 80 80 gives four, and a lone Latin-1 DF gives one. Only one byte order mark,
// at byte zero, is dropped; later ones stay as U+FEFF. A mark cut to EF BB becomes two
// replacements.
TEST (TargetsDocumentTextTest, DecodesUtf8UpToTheFirstZeroByteAndReplacesMalformedSequences)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        juce::String expected;
    };

    const auto replacement = juce::String::charToString (0xFFFD);
    const auto byteOrderMarkCharacter = juce::String::charToString (0xFEFF);
    // Strings with embedded zeros are built with an explicit length, so the zero byte reaches the
    // decoder rather than ending the literal.
    const Case cases[] = {
        {"Ascii", "<Config/>", "<Config/>"},
        {"StopsAtZeroByte", std::string ("ab\0cd", 5), "ab"},
        {"LeadingZeroByte", std::string ("\0abc", 4), ""},
        {"TwoThreeAndFourByteSequences", "\xC3\xA9\xE2\x80\x93\xF0\x9F\x8E\xB9",
         juce::String::fromUTF8 ("\xC3\xA9\xE2\x80\x93\xF0\x9F\x8E\xB9")},
        {"StrayContinuationByte", "a\x80z", "a" + replacement + "z"},
        {"OverlongTwoByteZero", "a\xC0\x80z", "a" + replacement + replacement + "z"},
        {"OverlongThreeByte", "\xE0\x80\xAF", replacement + replacement + replacement},
        {"Surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"BeyondU10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"CutShortAtTheEnd", "a\xE2\x80", "a" + replacement + replacement},
        {"LeadingByteOrderMarkIsDropped", "\xEF\xBB\xBF<Config/>", "<Config/>"},
        {"ByteOrderMarkAlone", "\xEF\xBB\xBF", ""},
        {"OnlyTheFirstOfTwoByteOrderMarksIsDropped", "\xEF\xBB\xBF\xEF\xBB\xBF<",
         byteOrderMarkCharacter + "<"},
        {"ByteOrderMarkAfterTheStartIsKept", " \xEF\xBB\xBF<", " " + byteOrderMarkCharacter + "<"},
        {"ByteOrderMarkCutShort", "\xEF\xBB<", replacement + replacement + "<"},
        {"LatinOneByte",
         "Stra\xDF"
         "e",
         "Stra" + replacement + "e"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::MemoryBlock data (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (TargetsInfoDownloadThread::decodeDocumentText (data), c.expected);
    }
}

// Only "<!DOCTYPE HTML" in uppercase at the very first character counts. A leading space, any
// lowercase letter or an XML declaration does not.
TEST (TargetsDocumentTextTest, OnlyTheExactDoctypeMarksAnHtmlPage)
{
    EXPECT_TRUE (
        TargetsInfoDownloadThread::isHtmlPage ("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">"));
    EXPECT_TRUE (TargetsInfoDownloadThread::isHtmlPage ("<!DOCTYPE HTML>"));
    EXPECT_FALSE (TargetsInfoDownloadThread::isHtmlPage ("<!doctype html>"));
    EXPECT_FALSE (TargetsInfoDownloadThread::isHtmlPage ("<!DOCTYPE html>"));
    EXPECT_FALSE (TargetsInfoDownloadThread::isHtmlPage (" <!DOCTYPE HTML>"));
    EXPECT_FALSE (TargetsInfoDownloadThread::isHtmlPage ("<?xml version=\"1.0\"?><Config/>"));
}

} // namespace
