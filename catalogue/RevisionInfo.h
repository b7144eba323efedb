#pragma once

#include <juce_core/juce_core.h>

// One published firmware revision of a product.
struct RevisionInfo
{
    juce::String version;
    juce::String releaseDate;
    juce::String imageUrl;
    juce::String releaseNotesUrl;
    juce::String specialPostInstructions;
};
