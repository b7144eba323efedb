#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// SHA-256 from the platform's own well-kept implementation (OpenSSL's libcrypto
// on Linux, CNG on Windows): nothing here hashes by hand.
class Sha256
{
public:
    // The SHA-256 of size bytes at data, as 64 lower-case hexadecimal digits.
    // Throws std::runtime_error when the platform cannot compute it.
    static juce::String hexDigestOf (const void* data, size_t size);
};
