#pragma once

#include <juce_core/juce_core.h>

// The targets URL is fetched with a time stamp in its query, so that no cache
// between the program and the server hands out an old catalogue.
namespace NoCacheUrl
{
// url followed by "?nocache=" and the URL-escaped local time stamp of `when`,
// for example "7+Dec+2026+1%3a05%3a09+pm".
juce::String addTimeStamp (const juce::String& url, juce::Time when);

// The time stamp text: day, month abbreviation, year, 12-hour clock time with
// seconds and "am" or "pm", as in "7 Dec 2026 1:05:09 pm".
juce::String formatTimeStamp (juce::Time when);

// Escapes text byte by byte for a URL query: space becomes "+", letters,
// digits and _ - $ . * ! ' ( ) , stay, every other byte of its UTF-8 form
// becomes "%" and two lower-case hex digits.
juce::String escapeForUrl (const juce::String& text);
} // namespace NoCacheUrl
