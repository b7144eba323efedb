#pragma once

#include <juce_core/juce_core.h>

#include <string>

// tarnfield-cli's JSON documents. JUCE's own writer is made for JUCE's reader:
// it writes U+0007 as "\a" and ends lines in CRLF, which strict parsers
// refuse, and the texts in a document come from catalogues and devices.
namespace JsonText
{
// The document as JSON that any strict parser reads, indented by two spaces
// with LF line ends: every control character escaped, everything outside ASCII (U+2028 too) as \u
// escapes, object properties in the order they were set. Values JSON has no
// form for (NaN, methods, binary data) are null.
std::string toText (const juce::var& document);
} // namespace JsonText
