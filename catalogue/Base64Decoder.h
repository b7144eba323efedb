#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Standard base64 (with padding, no line breaks) as minisign writes it,
// decoded by libsodium.
namespace Base64Decoder
{
// The bytes of `text`, taken as bytes (a signature file's line may hold
// anything); nothing when it is not strict base64.
std::optional<std::vector<uint8_t>> decode (const std::string& text);
} // namespace Base64Decoder
