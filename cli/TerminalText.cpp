/*
 * Each decoded character of the input is sorted into one of three cases: passed as it is, written
 * as a hex escape, or replaced by U+FFFD.
 */
#include "cli/TerminalText.h"

namespace
{
constexpr juce::juce_wchar replacementCharacter = 0xFFFD;
}

juce::String TerminalText::escapeControls (const juce::String& text, LineBreaks lineBreaks)
{
    juce::String escaped;

    for (auto character = text.getCharPointer(); !character.isEmpty();)
    {
        const auto c = character.getAndAdvance();

        if (c == '\n' && lineBreaks == LineBreaks::kept)
            escaped += "\n";
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            escaped << (c < 0x80 ? "\\x" : "\\u00") << juce::String::toHexString ((int)c).paddedLeft ('0', 2);
        else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            escaped += juce::String::charToString (replacementCharacter);
        else
            escaped += juce::String::charToString (c);
    }

    return escaped;
}
