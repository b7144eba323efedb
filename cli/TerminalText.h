#pragma once

#include <juce_core/juce_core.h>

// Texts from outside the program (arguments, catalogues, devices, servers) as
// they may reach a terminal: an escape sequence in them could hide or rewrite
// what the terminal shows, and a line break would split a one-line message.
namespace TerminalText
{
enum class LineBreaks
{
    escaped,
    // Line feeds pass: for texts written to be read over several lines.
    kept
};

// The text with each control character as \xHH (\u00HH above 0x7F). It is read
// with getAndAdvance, which stops at the end of a malformed sequence (stepping
// with ++ runs past the end of a text that holds one), and what decodes to no
// Unicode character becomes U+FFFD, so the result is UTF-8 whatever the input.
juce::String escapeControls (const juce::String& text, LineBreaks lineBreaks = LineBreaks::escaped);
} // namespace TerminalText
