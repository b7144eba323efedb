#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// A minisign public key, from the line of base64 that `minisign -G` writes
// after its comment line: the algorithm "Ed", an 8-byte key ID and a 32-byte
// Ed25519 key.
struct MinisignPublicKey
{
    using KeyId = std::array<uint8_t, 8>;

    KeyId keyId{};
    std::array<uint8_t, 32> key{};

    // The key of one base64 line (surrounding blanks ignored); nothing when
    // the line is not a minisign public key.
    static std::optional<MinisignPublicKey> parse (const juce::String& base64Line);

    // Every key in `text`: entries on lines of their own or separated by ";"
    // or blanks, "untrusted comment:" lines skipped, as a .pub file or a list
    // of keys gives them. An entry that is not a key gives no keys at all and
    // its description in `error`.
    static std::vector<MinisignPublicKey> parseAll (const juce::String& text, juce::String& error);

    // A key ID as minisign prints it: upper-case hexadecimal digits of a
    // little-endian number, without leading zeros.
    static juce::String describe (const KeyId& keyId);
};
