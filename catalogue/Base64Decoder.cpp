/*
 * Decodes strict padded base64 with libsodium into a buffer sized from the text's length, then
 * trims it to the bytes decoded.
 */
#include "catalogue/Base64Decoder.h"

#include <sodium.h>

namespace Base64Decoder
{
std::optional<std::vector<uint8_t>> decode (const std::string& utf8)
{
    std::vector<uint8_t> bytes (utf8.size() / 4 * 3 + 3);
    size_t length = 0;
    const char* end = nullptr;

    // No characters are ignored, and end must reach the text's end, so any stray or trailing
    // character gives nothing.
    if (sodium_base642bin (bytes.data(), bytes.size(), utf8.data(), utf8.size(), nullptr, &length, &end,
                           sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != utf8.data() + utf8.size())
        return std::nullopt;

    bytes.resize (length);
    return bytes;
}
} // namespace Base64Decoder
