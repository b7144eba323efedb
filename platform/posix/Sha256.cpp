/*
 * Computes SHA-256 through OpenSSL's EVP interface: a digest context, then init, one update over
 * all the data, final, and the digest as hex.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace
{
struct DigestContextDeleter
{
    void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
};
} // namespace

juce::String Sha256::hexDigestOf (const void* data, size_t size)
{
    // The deleter frees the context on every path, the throw included.
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context (EVP_MD_CTX_new());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestLength = 0;

    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate (context.get(), data, size) != 1 ||
        EVP_DigestFinal_ex (context.get(), digest.data(), &digestLength) != 1)
        throw std::runtime_error ("The SHA-256 of the firmware image could not be computed");

    // digestLength is 32 for SHA-256, giving 64 hex digits with no separators.
    return juce::String::toHexString (digest.data(), (int)digestLength, 0);
}
