#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// An open MIDI output.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    // Sends the whole message at once; returns when it has been handed over.
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};
