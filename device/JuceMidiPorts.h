#pragma once

#include "device/MidiPortSystem.h"

// The system's real MIDI ports, through juce::MidiInput and juce::MidiOutput
// (the ALSA sequencer on Linux). Needs no message thread. On Linux JUCE only
// lists the ports: inputs are AlsaSequencerInputPort, which hands messages
// over on the thread that calls receive instead of JUCE's input thread, and
// outputs are not juce::MidiOutput, which hands a SysEx message longer than
// the kernel's raw MIDI buffer to the sequencer whole and loses its end. An
// output to a hardware card's port writes to the raw MIDI device behind it
// (AlsaRawMidiOutputPort), where the kernel holds the bytes back until the
// card has room; any other output, or one whose raw device another program
// has open, is an AlsaSequencerOutputPort, paced. Each sequencer port has a
// sequencer client of its own.
//
// Calls that list, open, start or close ports are serialised by one
// process-wide lock: JUCE keeps a single client of the system's MIDI whose
// creation and reference counting are not thread-safe. Elsewhere than on
// Linux, sends go through JUCE's output and are serialised by another lock.
//
// Destroying an open input waits for a running callback to return. The callback
// may therefore send, but must not list, open, start or close ports, and
// whoever closes a port must not hold a lock the callback takes.
//
// On Windows JUCE lists the ports and its output sends (WinMM); inputs are
// WinmmInputPort, which also delivers on the receiving thread. Elsewhere
// JUCE's input reassembles SysEx that the system splits, so each complete
// message reaches the callback whole; the pieces so far go to
// handlePartialSysexMessage first.
class JuceMidiPorts : public MidiPortSystem
{
public:
    // On Linux, libasound's own error lines are kept off the terminal: they
    // would repeat what describeMissingMidiSystem says once.
    JuceMidiPorts();

    // Names of juce::MidiInput::getAvailableDevices(), in that order.
    juce::StringArray getInputNames() override;

    // Names of juce::MidiOutput::getAvailableDevices(), in that order.
    juce::StringArray getOutputNames() override;

    // Opens the device at `index` of the current input list by its identifier.
    // The callback receives a null source, never JUCE's MidiInput. On Linux
    // the port has a sequencer client of its own; there and on Windows it
    // delivers on the receiving thread.
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;

    // Opens the device at `index` of the current output list by its identifier.
    // On Linux the port has a sequencer client of its own.
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

    // On Linux: the ALSA sequencer's error when it cannot be opened.
    juce::String describeMissingMidiSystem() override;

    // Hears why a port could not be opened and, on Linux, which way an output
    // to a hardware card's port writes.
    void setNoteListener (std::function<void (const juce::String&)> listener) override;

private:
    void note (const juce::String& text) const;

    std::function<void (const juce::String&)> noteListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPorts)
};
