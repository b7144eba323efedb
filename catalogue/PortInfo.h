#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// A MIDI port name pattern under which a product's devices appear. A port
// belongs to the entry when its name contains `name` (case-sensitive); `count`
// says which matching port is tried first (1 = the first).
struct PortInfo
{
    juce::String name;
    int32_t count = 1;
};
