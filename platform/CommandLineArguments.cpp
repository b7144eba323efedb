/*
 * Decodes each argument's bytes as UTF-8 by hand into UTF-32 code points and builds the String
 * from those, so no malformed byte ever reaches JUCE's own UTF-8 conversion. formLedBy reads the
 * length and value bits a lead byte announces, and decode gathers the continuation bytes and
 * checks the result.
 */
#include "platform/CommandLineArguments.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace
{
constexpr juce::juce_wchar replacementCharacter = 0xFFFD;

struct SequenceForm
{
    int continuationBytes;
    uint32_t leadBits;
    // Smaller values have a shorter form: this one would be overlong.
    uint32_t smallestValue;
};

// The form a lead byte announces, or nothing for a byte that cannot lead.
std::optional<SequenceForm> formLedBy (uint8_t lead)
{
    if (lead < 0x80)
        return SequenceForm{0, lead, 0};
    // For example 0xC3 announces one continuation byte and leaves lead bits 0x03; followed by
    // 0xA9, decode builds (0x03 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0)
        return SequenceForm{1, lead & 0x1Fu, 0x80};
    if ((lead & 0xF0) == 0xE0)
        return SequenceForm{2, lead & 0x0Fu, 0x800};
    if ((lead & 0xF8) == 0xF0)
        return SequenceForm{3, lead & 0x07u, 0x10000};
    // Continuation bytes 0x80 to 0xBF and the bytes 0xF8 to 0xFF lead nothing.
    return std::nullopt;
}

bool isUnicodeScalarValue (uint32_t value)
{
    return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}
} // namespace

juce::StringArray CommandLineArguments::fromArgv (int argc, const char* const* argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (decode (argv[i]));

    return arguments;
}

juce::String CommandLineArguments::decode (const char* argument)
{
    std::vector<juce::juce_wchar> characters;
    const auto* bytes = reinterpret_cast<const uint8_t*> (argument);

    while (*bytes != 0)
    {
        const auto form = formLedBy (*bytes);
        int length = 1;
        auto value = form ? form->leadBits : 0u;

        // The terminating zero is no continuation byte, so this never reads past it.
        if (form)
            for (; length <= form->continuationBytes && (bytes[length] & 0xC0) == 0x80; ++length)
                value = (value << 6) | (bytes[length] & 0x3Fu);

        // Accepted only when every announced continuation byte came and the value is neither
        // overlong, a surrogate nor above U+10FFFF. C0 80 builds 0, which is below 0x80, so it is
        // refused.
        if (form && length == form->continuationBytes + 1 && value >= form->smallestValue &&
            isUnicodeScalarValue (value))
        {
            characters.push_back ((juce::juce_wchar)value);
            bytes += length;
        }
        else
        {
            characters.push_back (replacementCharacter);
            // Only the lead byte is skipped, so a continuation byte that followed it is read again
            // and becomes U+FFFD too.
            ++bytes;
        }
    }

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}
