/*
 * Tests NoCacheUrl: addTimeStamp appends a "nocache" query built from the given local time and
 * escaped by escapeForUrl.
 */
#include "catalogue/NoCacheUrl.h"

#include <gtest/gtest.h>

namespace
{
TEST (NoCacheUrl, TargetsUrlCarriesTheEscapedLocalTime)
{
    struct Case
    {
        juce::Time when;
        const char* expectedSuffix;
    };

    // JUCE months count from zero, so 11 prints as Dec. Hours use a 12-hour clock, so 0 becomes 12
    // am and 12 becomes 12 pm, and each colon escapes to %3a.
    const Case cases[] = {
        {juce::Time (2026, 11, 7, 13, 5, 9, 0, true), "?nocache=7+Dec+2026+1%3a05%3a09+pm"},
        {juce::Time (2026, 0, 31, 0, 0, 0, 0, true), "?nocache=31+Jan+2026+12%3a00%3a00+am"},
        {juce::Time (2027, 5, 1, 12, 59, 59, 0, true), "?nocache=1+Jun+2027+12%3a59%3a59+pm"},
        {juce::Time (2027, 5, 1, 11, 0, 1, 0, true), "?nocache=1+Jun+2027+11%3a00%3a01+am"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (NoCacheUrl::addTimeStamp ("https://host/u.xml", c.when),
                   juce::String ("https://host/u.xml") + c.expectedSuffix);
}

TEST (NoCacheUrl, EscapingKeepsOnlyTheSafeCharacters)
{
    // Letters, digits and _-$.*!'(), pass through, and a space becomes +. Anything else, including
    // each UTF-8 byte of é, becomes % and two lower-case hex digits.
    EXPECT_EQ (NoCacheUrl::escapeForUrl ("aZ09_-$.*!'(), "), "aZ09_-$.*!'(),+");
    EXPECT_EQ (NoCacheUrl::escapeForUrl (":/?&=%\t~"), "%3a%2f%3f%26%3d%25%09%7e");
    EXPECT_EQ (NoCacheUrl::escapeForUrl (juce::String::fromUTF8 ("\xc3\xa9")), "%c3%a9");
}
} // namespace
