#pragma once

#include "catalogue/MinisignPublicKey.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// A detached minisign signature file (".minisig"), read but not checked: an
// untrusted comment line, the signature in base64, a trusted comment line and
// the global signature in base64, which covers the signature and the trusted
// comment together.
struct MinisignSignature
{
    // "ED", minisign's default: the signature covers the file's BLAKE2b-512
    // hash. "Ed", the legacy form: it covers the file itself.
    bool prehashed = true;
    MinisignPublicKey::KeyId keyId{};
    std::array<uint8_t, 64> signature{};
    // The text after "trusted comment: ", as bytes.
    std::string trustedComment;
    std::array<uint8_t, 64> globalSignature{};

    // The signature in `file`; nothing when it is not a minisign signature
    // file, with what is wrong in `error`.
    static std::optional<MinisignSignature> parse (const juce::MemoryBlock& file, juce::String& error);
};
