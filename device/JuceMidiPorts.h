#pragma once

#include "device/MidiPortSystem.h"

// The system's real MIDI ports, through juce::MidiInput and juce::MidiOutput
// (the ALSA sequencer on Linux). Needs no message thread. On Linux JUCE only
// lists the ports: inputs are AlsaSequencerInputPort, which hands messages
// over on the thread that calls receive instead of JUCE's input thread, and
// outputs are AlsaSequencerOutputPort instead of juce::MidiOutput, which hands
// a SysEx message longer than the kernel's raw MIDI buffer to the sequencer
// whole and loses its end. Each of these ports has a sequencer client of its
// own.
//
// Calls that list, open, start or close ports are serialised by one
// process-wide lock, and sends through JUCE by another: JUCE keeps a single
// ALSA client whose creation, reference counting and output buffer are not
// thread-safe.
//
// Destroying an open input waits for a running callback to return. The callback
// may therefore send, but must not list, open, start or close ports, and
// whoever closes a port must not hold a lock the callback takes.
//
// Elsewhere than on Linux, JUCE's input reassembles SysEx that the system
// splits, so each complete message reaches the callback whole; the pieces so
// far go to handlePartialSysexMessage first.
class JuceMidiPorts : public MidiPortSystem
{
public:
    JuceMidiPorts() = default;

    // Names of juce::MidiInput::getAvailableDevices(), in that order.
    juce::StringArray getInputNames() override;

    // Names of juce::MidiOutput::getAvailableDevices(), in that order.
    juce::StringArray getOutputNames() override;

    // Opens the device at `index` of the current input list by its identifier.
    // The callback receives a null source, never JUCE's MidiInput. On Linux
    // the port has a sequencer client of its own and delivers on the
    // receiving thread.
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;

    // Opens the device at `index` of the current output list by its identifier.
    // On Linux the port has a sequencer client of its own.
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPorts)
};
