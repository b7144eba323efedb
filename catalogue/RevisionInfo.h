#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// One published firmware revision of a product.
struct RevisionInfo
{
    juce::String version;
    juce::String releaseDate;
    juce::String imageUrl;
    juce::String releaseNotesUrl;
    juce::String specialPostInstructions;

    // What the image file must be, when the catalogue says: its SHA-256 as 64
    // lower-case hexadecimal digits (empty when not given), and its size in
    // bytes.
    juce::String imageSha256 = {};
    std::optional<juce::int64> imageSize = {};
};
