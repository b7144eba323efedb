#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// An open MIDI output.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    // Sends the whole message at once; returns when it has been handed over.
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

    // Says that the receiver has taken in everything sent so far: it answered
    // the last message, which it can do only once it has read all of it. An
    // output that paces itself for want of word from the receiver may go at
    // full speed again.
    virtual void receiverHasCaughtUp() {}
};
