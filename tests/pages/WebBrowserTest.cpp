#include "PageTestSupport.h"

#include "pages/ReleaseNotesLink.h"
#include "pages/SelectUpdatePage.h"
#include "pages/WebBrowser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

using namespace PageTestSupport;

namespace
{
// ---------------------------------------------------------------------------
// Which texts count as web addresses the browser may be given.

TEST (WebAddressTest, OnlyHttpAndHttpsUrlsWithAHostAndPlainCharacters)
{
    struct Case
    {
        const char* text;
        bool expected;
    };

    const Case cases[] = {
        {"http://example.com", true},
        {"https://example.com/notes/q5-2.1.html?lang=en#changes", true},
        {"hTTpS://Example.COM/", true},
        {"https://example.com:8443/notes", true},
        {"https://[2001:db8::1]:8443/notes", true},
        {"https://example.com/release%20notes", true},
        {"https://example.com/notes@2x", true},
        // Shell syntax made of URL characters: harmless once no shell sees it.
        {"https://example.com/notes$(id);a='b'&c=d*", true},

        {"", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https://:8443/notes", false},
        {"https://reader@/notes", false},
        {"https://updates.example.com@elsewhere.example/notes", false},
        {"https://reader@example.com/notes", false},
        {"https://[]/notes", false},
        {"https:example.com", false},
        {"//example.com/notes", false},
        {"example.com/notes", false},
        {"ftp://example.com/notes", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"httpx://example.com", false},
        {"https://example.com/%", false},
        {"https://example.com/%2", false},
        {"https://example.com/%zz", false},
        {"https://ex\xC3\xA4mple.com/", false},
        // U+202E, which makes the rest of a tooltip read backwards.
        {"https://example.com/\xE2\x80\xAElmth.exe", false},
        // U+012F: its low byte is '/'.
        {"https://example.com\xC4\xAF", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (WebBrowser::canOpen (juce::String::fromUTF8 (c.text)), c.expected) << c.text;

    // Characters a URL never holds unescaped, wherever they stand.
    for (const char unfit : std::string (" \t\r\n\x01\x7f\"<>\\^`{|}"))
    {
        const auto character = juce::String::charToString ((juce::juce_wchar)unfit);

        for (const auto& text : {character + "https://example.com/", "https://example.com" + character,
                                 "https://example.com/a" + character + "b"})
            EXPECT_FALSE (WebBrowser::canOpen (text)) << "character " << (int)unfit;
    }
}

// ---------------------------------------------------------------------------
// What a click on the release-notes link starts: a stand-in xdg-open, first on
// PATH, records each call with its arguments. The stand-in is a shell script,
// so this runs on POSIX systems only.
#if !JUCE_WINDOWS

struct ClickCase
{
    const char* name;
    // "@MARKER@" stands for a file no command may create, "@PROGRAM@" for an
    // executable script that would create it.
    const char* notesUrl;
    bool expectOpened;
};

void PrintTo (const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReleaseNotesClickTest : public ::testing::TestWithParam<ClickCase>
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarnfield-links-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());

        // The texts embed paths inside the folder; they must not change which
        // texts are URLs.
        ASSERT_TRUE (folder.getFullPathName().containsOnly (
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-"));

        calls = folder.getChildFile ("calls");
        marker = folder.getChildFile ("marker");
        const auto bin = folder.getChildFile ("bin");
        ASSERT_TRUE (calls.createDirectory());
        ASSERT_TRUE (bin.createDirectory());

        // Written whole, then renamed, so that a call is read only complete.
        const auto callFile = calls.getFullPathName() + "/$$";
        writeScript (bin.getChildFile ("xdg-open"),
                     "{ echo \"$#\"; for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done; } > " +
                         callFile + ".part\nmv " + callFile + ".part " + callFile + ".call\n");
        program = folder.getChildFile ("make-marker");
        writeScript (program, "touch " + marker.getFullPathName() + "\n");

        const char* const path = std::getenv ("PATH");
        savedPath = path != nullptr ? path : "";
        ::setenv ("PATH", (bin.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("PATH", savedPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    static void writeScript (const juce::File& file, const juce::String& body)
    {
        ASSERT_TRUE (file.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n"));
        ASSERT_TRUE (file.setExecutePermission (true));
    }

    juce::String resolve (const char* notesUrl) const
    {
        return juce::String (notesUrl)
            .replace ("@MARKER@", marker.getFullPathName())
            .replace ("@PROGRAM@", program.getFullPathName());
    }

    // What each finished call recorded: its argument count, then each argument
    // on a line of its own; sorted, as calls may finish in any order.
    std::vector<juce::String> recordedCalls() const
    {
        std::vector<juce::String> recorded;

        for (const auto& file : calls.findChildFiles (juce::File::findFiles, false, "*.call"))
            recorded.push_back (file.loadFileAsString());

        std::sort (recorded.begin(), recorded.end());
        return recorded;
    }

    juce::Array<int> callerIds() const
    {
        juce::Array<int> ids;

        for (const auto& file : calls.findChildFiles (juce::File::findFiles, false, "*.call"))
            ids.add (file.getFileNameWithoutExtension().getIntValue());

        return ids;
    }

    static juce::String callWithOneArgument (const juce::String& argument) { return "1\n" + argument + "\n"; }

    juce::File folder, calls, marker, program;
    juce::String savedPath;
};

TEST_P (ReleaseNotesClickTest, OpensOnlyWebAddressesAndNeverRunsACommand)
{
    const auto& testCase = GetParam();
    const auto notesUrl = resolve (testCase.notesUrl);

    RevisionInfo revision{"2.1", "2024-03-01", "https://example.com/q5-2.1.bin", notesUrl, ""};
    SelectUpdatePage page;
    auto* link = findDescendant<ReleaseNotesLink> (page);
    ASSERT_NE (link, nullptr);

    page.setRevisions ({&revision});
    flushMessages();
    ASSERT_EQ (link->getNotesUrl(), notesUrl);
    EXPECT_EQ (link->isVisible(), testCase.expectOpened);

    // Clicked even when hidden: the click itself must refuse what the page
    // does not offer.
    click (*link);

    // Then a click on a plain address, whose call marks the end of the wait:
    // anything the first click started, started before it.
    const juce::String laterUrl = "https://example.com/later";
    link->setNotesUrl (laterUrl);
    click (*link);

    std::vector<juce::String> expected{callWithOneArgument (laterUrl)};
    if (testCase.expectOpened)
        expected.push_back (callWithOneArgument (notesUrl));
    std::sort (expected.begin(), expected.end());

    EXPECT_TRUE (pumpMessagesUntil ([&] { return recordedCalls().size() >= expected.size(); }));
    EXPECT_EQ (recordedCalls(), expected);
    EXPECT_FALSE (marker.exists());

    // A finished call that nobody reaps stays in the process table as a zombie.
    for (const auto id : callerIds())
        EXPECT_TRUE (pumpMessagesUntil ([id] { return !juce::File ("/proc/" + juce::String (id)).exists(); }))
            << "process " << id << " was not reaped";
}

const ClickCase clickCases[] = {
    {"PlainHttps", "https://example.com/notes/q5-2.1.html", true},
    {"UpperCaseScheme", "HTTPS://EXAMPLE.COM/Notes", true},
    {"CommandSubstitution", "https://example.com/notes$(touch @MARKER@).html", false},
    {"QuoteThatEndsTheArgument", "https://example.com/a\"; touch @MARKER@; echo \"", false},
    {"ShellSyntaxWithoutSpacesIsPassedAsItStands", "https://example.com/notes$(touch$IFS'@MARKER@').html",
     true},
    {"ExecutableFile", "@PROGRAM@", false},
    {"FileUrl", "file:///etc/passwd", false},
    {"JavascriptUrl", "javascript:alert(1)", false},
    {"HttpsWithoutHost", "https://", false},
    {"Empty", "", false},
};

INSTANTIATE_TEST_SUITE_P (Cases, ReleaseNotesClickTest, ::testing::ValuesIn (clickCases),
                          [] (const auto& info) { return std::string (info.param.name); });
#endif
} // namespace
