#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

// Standard base64 (with padding, no line breaks) as minisign writes it,
// decoded by libsodium.
namespace Base64Decoder
{
// The bytes of `text`; nothing when it is not strict base64.
std::optional<std::vector<uint8_t>> decode (const juce::String& text);
} // namespace Base64Decoder
