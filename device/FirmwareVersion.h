#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// A device's firmware version as it reports it in a version reply, and the
// ordering of version texts used to decide what is newer.
struct FirmwareVersion
{
    uint8_t major = 0;
    uint8_t minor = 0;
    juce::String text;

    // Decodes the two bytes of a version reply. A first byte of 0 packs major
    // and minor into the two nibbles of the second; otherwise the second byte
    // holds the minor as two decimal digits.
    static FirmwareVersion fromVersionReply (uint8_t b0, uint8_t b1);

    // 1 when version text a is newer than b, -1 when older, 0 when equal.
    // Texts are read as major.minor, both whole numbers (so 1.05 equals 1.5 and
    // 1.10 is newer than 1.9). A text without a readable number cannot be
    // ordered against a version: the empty text (a device waiting for an
    // update has no version) is older than any other text, and any other
    // unreadable text ("Unspecified") compares equal to every non-empty text,
    // so it is never offered as an upgrade nor hides one as a downgrade.
    static int compare (const juce::String& a, const juce::String& b);
};
