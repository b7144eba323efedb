#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A port of the ALSA sequencer, as JUCE identifies it: "<client>-<port>".
struct AlsaPortIdentifier
{
    int client = 0;
    int port = 0;

    // The client and port named by `identifier`; nothing when it is not of
    // that form or either number is beyond the sequencer's range (0 to 255).
    static std::optional<AlsaPortIdentifier> parse (const juce::String& identifier);
};
