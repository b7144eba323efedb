#pragma once

#include <juce_core/juce_core.h>

// What a targets source's bytes are read as, before the parser sees them. The
// bytes come from a file or a server that may hand out anything, so these are
// shared by every front end that reads a targets file.
namespace TargetsDocumentText
{
// UTF-8 up to the first zero byte, without one leading byte-order mark.
// Malformed sequences become U+FFFD and never read past the data.
juce::String decode (const juce::MemoryBlock& data);

// True for a reply that is a web page rather than the targets file: the text
// begins with "<!DOCTYPE HTML", in exactly that letter case.
bool isHtmlPage (const juce::String& text);
} // namespace TargetsDocumentText
