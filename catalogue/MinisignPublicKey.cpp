/*
 * Turns minisign public key text into key structs. parse decodes one base64 entry and checks its
 * length and "Ed" tag. parseAll splits text into entries and stops at the first bad one. describe
 * formats a key ID as minisign prints it.
 */
#include "catalogue/MinisignPublicKey.h"

#include "catalogue/Base64Decoder.h"

#include <cstring>

namespace
{
// Two algorithm bytes, eight key ID bytes and 32 key bytes, 42 in all.
constexpr size_t publicKeyBytes = 2 + 8 + 32;
} // namespace

std::optional<MinisignPublicKey> MinisignPublicKey::parse (const juce::String& base64Line)
{
    const auto bytes = Base64Decoder::decode (base64Line.trim().toStdString());

    if (!bytes || bytes->size() != publicKeyBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::nullopt;

    MinisignPublicKey key;
    std::memcpy (key.keyId.data(), bytes->data() + 2, key.keyId.size());
    std::memcpy (key.key.data(), bytes->data() + 2 + key.keyId.size(), key.key.size());
    return key;
}

std::vector<MinisignPublicKey> MinisignPublicKey::parseAll (const juce::String& text, juce::String& error)
{
    std::vector<MinisignPublicKey> keys;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        // Comment lines are skipped, so a whole .pub file can be passed.
        if (line.trim().startsWith ("untrusted comment:"))
            continue;

        for (const auto& entry : juce::StringArray::fromTokens (line, "; \t", ""))
        {
            if (entry.isEmpty())
                continue;

            const auto key = parse (entry);

            if (!key)
            {
                error = "\"" + entry + "\" is not a minisign public key";
                // One bad entry gives an empty result, not the keys parsed so far.
                return {};
            }

            keys.push_back (*key);
        }
    }

    return keys;
}

juce::String MinisignPublicKey::describe (const KeyId& keyId)
{
    // minisign prints the ID as a little-endian 64-bit number, without
    // leading zeros: the text in the vendor's .pub file.
    uint64_t value = 0;

    // Starting from the last byte makes byte 0 the least significant: bytes 01 02 followed by six
    // zeros give 0x0201, printed "201".
    for (auto byte = keyId.rbegin(); byte != keyId.rend(); ++byte)
        value = (value << 8) | *byte;

    return juce::String::toHexString ((juce::int64)value).toUpperCase();
}
