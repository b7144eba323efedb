#pragma once

#include "device/MidiPortSystem.h"

// The system's real MIDI ports, through juce::MidiInput and juce::MidiOutput
// (the ALSA sequencer on Linux). Needs no message thread. On Linux outputs are
// AlsaSequencerOutputPort instead of juce::MidiOutput, which hands a SysEx
// message longer than the kernel's raw MIDI buffer to the sequencer whole and
// loses its end.
//
// Calls that list, open, start or close ports are serialised by one
// process-wide lock, and sends through JUCE by another: on Linux JUCE keeps a
// single ALSA client whose creation, reference counting and output buffer are
// not thread-safe.
//
// Destroying an open input waits for a running callback to return. The callback
// may therefore send, but must not list, open, start or close ports, and
// whoever closes a port must not hold a lock the callback takes.
//
// On Linux JUCE reassembles SysEx that the sequencer splits, so each complete
// message reaches the callback whole; the pieces so far go to
// handlePartialSysexMessage first. JUCE's ALSA input thread winds down for up to
// 100 ms after the last started input closes and is not restarted meanwhile:
// close a whole input/output pair between uses rather than swapping the input
// while the output stays open.
class JuceMidiPorts : public MidiPortSystem
{
public:
    JuceMidiPorts() = default;

    // Names of juce::MidiInput::getAvailableDevices(), in that order.
    juce::StringArray getInputNames() override;

    // Names of juce::MidiOutput::getAvailableDevices(), in that order.
    juce::StringArray getOutputNames() override;

    // Opens the device at `index` of the current input list by its identifier.
    // The callback receives a null source, never JUCE's MidiInput.
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;

    // Opens the device at `index` of the current output list by its identifier.
    // On Linux the port has a sequencer client of its own.
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPorts)
};
