#include "catalogue/ImageIntegrity.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace
{
// Enough to tell two hashes apart at a glance, short enough for one line.
constexpr int shownHashDigits = 12;

struct DigestContextDeleter
{
    void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
};
} // namespace

bool hasFirmwareImageSignature (const juce::MemoryBlock& data) noexcept
{
    return data.getSize() >= sizeof (firmwareImageSignature) &&
           std::memcmp (data.getData(), firmwareImageSignature, sizeof (firmwareImageSignature)) == 0;
}

juce::String computeSha256Hex (const void* data, size_t size)
{
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context (EVP_MD_CTX_new());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestLength = 0;

    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate (context.get(), data, size) != 1 ||
        EVP_DigestFinal_ex (context.get(), digest.data(), &digestLength) != 1)
        throw std::runtime_error ("The SHA-256 of the firmware image could not be computed");

    return juce::String::toHexString (digest.data(), (int)digestLength, 0);
}

juce::String describeImageMismatch (const juce::MemoryBlock& image, const RevisionInfo& revision)
{
    const auto size = (juce::int64)image.getSize();

    if (revision.imageSize.has_value() && *revision.imageSize != size)
        return "The firmware image has the wrong size: expected " + juce::String (*revision.imageSize) +
               " bytes, received " + juce::String (size) + " bytes";

    if (revision.imageSha256.isEmpty())
        return {};

    const auto actual = computeSha256Hex (image.getData(), image.getSize());

    if (actual.equalsIgnoreCase (revision.imageSha256))
        return {};

    return "The firmware image is damaged: expected SHA-256 " +
           revision.imageSha256.toLowerCase().substring (0, shownHashDigits) + "..., received " +
           actual.substring (0, shownHashDigits) + "...";
}
