/*
 * Hashes through Windows CNG: opens the SHA-256 provider, creates a hash object, feeds the data in
 * parts, finishes into a 32-byte buffer and returns it as hex. The two small holders close their
 * handles on every path, the throw included.
 */
#include "platform/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace
{
constexpr size_t sha256Bytes = 32;

struct AlgorithmProvider
{
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~AlgorithmProvider()
    {
        if (handle != nullptr)
            BCryptCloseAlgorithmProvider (handle, 0);
    }
};

struct Hash
{
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash()
    {
        if (handle != nullptr)
            BCryptDestroyHash (handle);
    }
};
} // namespace

juce::String Sha256::hexDigestOf (const void* data, size_t size)
{
    AlgorithmProvider algorithm;
    Hash hash;
    std::array<UCHAR, sha256Bytes> digest{};

    // CNG allocates the hash object itself when given no buffer for it.
    bool hashed =
        BCRYPT_SUCCESS (
            BCryptOpenAlgorithmProvider (&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
        BCRYPT_SUCCESS (BCryptCreateHash (algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0));

    // BCryptHashData takes a 32-bit length: larger data goes in parts.
    for (auto* bytes = static_cast<const UCHAR*> (data); hashed && size > 0;)
    {
        // ULONG is 32 bits on Windows, so each part holds at most 4294967295 bytes; 5 GiB goes in
        // two parts, the second of 1073741825 bytes.
        const auto part = (ULONG)std::min<size_t> (size, std::numeric_limits<ULONG>::max());
        hashed = BCRYPT_SUCCESS (BCryptHashData (hash.handle, const_cast<PUCHAR> (bytes), part, 0));
        bytes += part;
        size -= part;
    }

    // The finish is tried only once every part has hashed; a size of zero skips the loop and
    // hashes empty input.
    if (!hashed || !BCRYPT_SUCCESS (BCryptFinishHash (hash.handle, digest.data(), (ULONG)digest.size(), 0)))
        throw std::runtime_error ("The SHA-256 of the firmware image could not be computed");

    return juce::String::toHexString (digest.data(), (int)digest.size(), 0);
}
