#include "pages/WebBrowser.h"

#include <gtest/gtest.h>

#include <string>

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
} // namespace
