#pragma once

#include "device/MidiPortSystem.h"

#include <mutex>
#include <ostream>

// The ports of another port system, with every SysEx message sent or received
// through them written to a stream as a time-stamped line of hexadecimal bytes:
// "12:34:56.789 out F0 7D ... F7". For --verbose, to see what a device was
// asked and what it answered. Other MIDI messages pass through unlogged. Every
// write to the stream is made under streamLock; incoming lines are written on
// the thread that delivers the message: the port system's input thread, or
// the receiving thread for an input that delivers there.
class SysexTracePorts final : public MidiPortSystem
{
public:
    // ports and stream must outlive this object and every port it opens.
    SysexTracePorts (MidiPortSystem& ports, std::ostream& stream, std::recursive_mutex& streamLock);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    bool deliversRepliesDuringSend() const override;
    juce::String describeMissingMidiSystem() override;

    // One trace line: time stamp, direction ("out" or "in"), the bytes in hex.
    static juce::String formatTraceLine (const juce::Time& time, const char* direction,
                                         const juce::MidiMessage& message);

private:
    class TracedInput;
    class TracedOutput;

    void trace (const char* direction, const juce::MidiMessage& message);

    MidiPortSystem& inner;
    std::ostream& stream;
    std::recursive_mutex& lock;
};
