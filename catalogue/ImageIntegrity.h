#pragma once

#include "catalogue/RevisionInfo.h"

#include <juce_core/juce_core.h>

// The check of a firmware image against what the catalogue says of it, made
// before any command reaches the device: a damaged mirror, a captive portal or
// a tampered server could otherwise have anything written into a device whose
// settings the update erases.

// The four bytes every firmware image file begins with.
inline constexpr uint8_t firmwareImageSignature[4] = {0x00, 0x5C, 0x00, 0x05};

// True when data begins with firmwareImageSignature; data of zero to three
// bytes does not. A server's error page or a wrong file fails here at once.
bool hasFirmwareImageSignature (const juce::MemoryBlock& data) noexcept;

// Empty when image has the size and SHA-256 that revision gives (either or
// both may be absent, and are then not checked). Otherwise a text for the user
// that says what was expected and what arrived: both sizes, or the first 12
// hexadecimal digits of both hashes.
juce::String describeImageMismatch (const juce::MemoryBlock& image, const RevisionInfo& revision);
