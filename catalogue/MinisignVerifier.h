#pragma once

#include "catalogue/MinisignPublicKey.h"

#include <juce_core/juce_core.h>

#include <vector>

// Checks detached minisign signatures against a set of trusted keys, with
// libsodium's Ed25519 and BLAKE2b: the signature over the file (or over its
// hash, in minisign's default form), then the global signature over the
// signature and its trusted comment, both by the trusted key the signature
// names.
class MinisignVerifier
{
public:
    enum class Verdict
    {
        valid,
        // The signature file is not one; the detail says why.
        malformed,
        // No trusted key has the key ID the signature names.
        unknownKey,
        // The signature does not hold for the file.
        fileMismatch,
        // The global signature does not hold for the signature and its trusted comment.
        trustedCommentMismatch
    };

    struct Result
    {
        Verdict verdict;
        // For malformed: what is wrong; for unknownKey: the key ID named.
        juce::String detail;
    };

    explicit MinisignVerifier (std::vector<MinisignPublicKey> trustedKeys);

    Result check (const juce::MemoryBlock& file, const juce::MemoryBlock& signatureFile) const;

private:
    const std::vector<MinisignPublicKey> trustedKeys;
};
