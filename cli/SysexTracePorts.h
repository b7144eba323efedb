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
    // Listens to the notes of `ports` and writes them as lines of their own:
    // "12:34:56.789 note cannot open output ...".
    SysexTracePorts (MidiPortSystem& ports, std::ostream& stream, std::recursive_mutex& streamLock);

    // Stops listening to the notes of the ports.
    ~SysexTracePorts() override;

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    bool deliversRepliesDuringSend() const override;
    juce::String describeMissingMidiSystem() override;

    // One trace line: time stamp, direction ("out" or "in"), the bytes in hex.
    static juce::String formatTraceLine (const juce::Time& time, const char* direction,
                                         const juce::MidiMessage& message);

    // One note line: time stamp, "note", the text with control characters
    // escaped, since port names come from drivers and other programs.
    static juce::String formatNoteLine (const juce::Time& time, const juce::String& text);

private:
    class TracedInput;
    class TracedOutput;

    static juce::String timeStampOf (const juce::Time& time);

    void trace (const char* direction, const juce::MidiMessage& message);
    void traceNote (const juce::String& text);

    MidiPortSystem& inner;
    std::ostream& stream;
    std::recursive_mutex& lock;
};
