/*
 * Tests a downloaded image first by its opening bytes, then by the size and SHA-256 the catalogue
 * gives.
 */
#include "catalogue/ImageIntegrity.h"

#include "platform/Sha256.h"

#include <cstring>

namespace
{
// Enough to tell two hashes apart at a glance, short enough for one line.
constexpr int shownHashDigits = 12;
} // namespace

bool hasFirmwareImageSignature (const juce::MemoryBlock& data) noexcept
{
    // The size is tested first, so memcmp never reads past a block shorter than the signature.
    return data.getSize() >= sizeof (firmwareImageSignature) &&
           std::memcmp (data.getData(), firmwareImageSignature, sizeof (firmwareImageSignature)) == 0;
}

juce::String describeImageMismatch (const juce::MemoryBlock& image, const RevisionInfo& revision)
{
    const auto size = (juce::int64)image.getSize();

    // A wrong size is reported before any hashing, which then is skipped.
    if (revision.imageSize.has_value() && *revision.imageSize != size)
        return "The firmware image has the wrong size: expected " + juce::String (*revision.imageSize) +
               " bytes, received " + juce::String (size) + " bytes";

    if (revision.imageSha256.isEmpty())
        return {};

    const auto actual = Sha256::hexDigestOf (image.getData(), image.getSize());

    // Compared without regard to case, so a catalogue may give its digits in upper case.
    if (actual.equalsIgnoreCase (revision.imageSha256))
        return {};

    // Both hashes are cut to their first 12 digits, the catalogue's in lower case.
    return "The firmware image is damaged: expected SHA-256 " +
           revision.imageSha256.toLowerCase().substring (0, shownHashDigits) + "..., received " +
           actual.substring (0, shownHashDigits) + "...";
}
