#include "catalogue/TargetsDocumentText.h"

#include <algorithm>
#include <string>

namespace
{
const char* const htmlPagePrefix = "<!DOCTYPE HTML";
const uint8_t byteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr std::ptrdiff_t byteOrderMarkSize = sizeof (byteOrderMark);

bool isContinuationByte (uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at bytes[0], or 0 when there is
// none (a stray continuation byte, an overlong form, a surrogate, a code point
// beyond U+10FFFF, or a sequence cut short).
size_t wellFormedSequenceLength (const uint8_t* bytes, size_t available)
{
    const auto lead = bytes[0];

    if (lead < 0x80)
        return 1;

    // The allowed range of the second byte depends on the lead byte.
    size_t length = 0;
    uint8_t secondMin = 0x80;
    uint8_t secondMax = 0xBF;

    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        secondMin = lead == 0xE0 ? 0xA0 : 0x80;
        secondMax = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        secondMin = lead == 0xF0 ? 0x90 : 0x80;
        secondMax = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return 0;

    if (available < length || bytes[1] < secondMin || bytes[1] > secondMax)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if (!isContinuationByte (bytes[i]))
            return 0;

    return length;
}
} // namespace

namespace TargetsDocumentText
{
juce::String decode (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    auto size = std::find (bytes, bytes + data.getSize(), 0) - bytes;

    // Editors save UTF-8 with a byte-order mark; neither the HTML check nor
    // the parser expects one. Only one, and only at the start: anything more
    // is text, as it would be anywhere else.
    if (size >= byteOrderMarkSize && std::equal (byteOrderMark, byteOrderMark + byteOrderMarkSize, bytes))
    {
        bytes += byteOrderMarkSize;
        size -= byteOrderMarkSize;
    }

    // JUCE trusts its strings to be well-formed UTF-8 and can read past the end
    // of a malformed one; bytes from the network are not to be trusted, so
    // each malformed sequence becomes U+FFFD.
    std::string text;
    text.reserve ((size_t)size);

    for (std::ptrdiff_t i = 0; i < size;)
    {
        const auto length = wellFormedSequenceLength (bytes + i, (size_t)(size - i));

        if (length == 0)
        {
            text += "\xEF\xBF\xBD";
            ++i;
            continue;
        }

        text.append (reinterpret_cast<const char*> (bytes + i), length);
        i += (std::ptrdiff_t)length;
    }

    return juce::String::fromUTF8 (text.data(), (int)text.size());
}

bool isHtmlPage (const juce::String& text)
{
    return text.startsWith (htmlPagePrefix);
}
} // namespace TargetsDocumentText
