/*
 * Decides whether a file matches its minisign signature. The signature file is parsed, and its key
 * ID is looked up among the trusted keys. The file, or its BLAKE2b-512 hash, is checked against
 * the signature. Then the global signature is checked over the signature bytes and the trusted
 * comment. The first step that fails gives the verdict, so a valid result needs all four.
 */
#include "catalogue/MinisignVerifier.h"

#include "catalogue/MinisignSignature.h"

#include <sodium.h>

#include <stdexcept>

MinisignVerifier::MinisignVerifier (std::vector<MinisignPublicKey> keys)
    : trustedKeys (std::move (keys))
{
    // Thread-safe, and cheap after the first call.
    if (sodium_init() < 0)
        throw std::runtime_error ("libsodium could not be initialised");
}

MinisignVerifier::Result MinisignVerifier::check (const juce::MemoryBlock& file,
                                                  const juce::MemoryBlock& signatureFile) const
{
    juce::String error;
    const auto signature = MinisignSignature::parse (signatureFile, error);

    if (!signature)
        return {Verdict::malformed, error};

    const MinisignPublicKey* signer = nullptr;

    // If two trusted keys share an ID, the last one is used.
    for (const auto& key : trustedKeys)
        if (key.keyId == signature->keyId)
            signer = &key;

    if (signer == nullptr)
        return {Verdict::unknownKey, MinisignPublicKey::describe (signature->keyId)};

    const auto* fileBytes = static_cast<const unsigned char*> (file.getData());
    // -1 until a check runs; libsodium returns 0 only when the signature holds.
    int verified = -1;

    if (signature->prehashed)
    {
        // crypto_generichash_BYTES_MAX is 64, the BLAKE2b-512 length, and the hash is unkeyed.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash (hash, sizeof (hash), fileBytes, file.getSize(), nullptr, 0);
        verified = crypto_sign_verify_detached (signature->signature.data(), hash, sizeof (hash),
                                                signer->key.data());
    }
    else
    {
        verified = crypto_sign_verify_detached (signature->signature.data(), fileBytes, file.getSize(),
                                                signer->key.data());
    }

    if (verified != 0)
        return {Verdict::fileMismatch, {}};

    // The global signature covers the 64 signature bytes followed by the trusted comment, as one
    // message.
    std::string signedComment (signature->signature.begin(), signature->signature.end());
    signedComment += signature->trustedComment;

    if (crypto_sign_verify_detached (signature->globalSignature.data(),
                                     reinterpret_cast<const unsigned char*> (signedComment.data()),
                                     signedComment.size(), signer->key.data()) != 0)
        return {Verdict::trustedCommentMismatch, {}};

    return {Verdict::valid, {}};
}
