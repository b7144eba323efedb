#pragma once

#include "device/MidiInputPort.h"
#include "device/MidiOutputPort.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

// The MIDI ports a device link can use: the system's real ports, or in-process
// virtual cables for the emulator. Passed explicitly to whoever needs MIDI.
class MidiPortSystem
{
public:
    virtual ~MidiPortSystem() = default;

    // Names of the input ports, in a stable order; a port's index is its position.
    virtual juce::StringArray getInputNames() = 0;

    // Names of the output ports, in a stable order; a port's index is its position.
    virtual juce::StringArray getOutputNames() = 0;

    // Opens the input at `index`. Once started, every incoming message is
    // delivered to `callback` with a null source: on a thread of the port
    // system's own, on the sending thread where deliversRepliesDuringSend says
    // so, or in receive on the waiting thread where the input's
    // deliversOnReceivingThread says so. Returns nullptr when the port does
    // not exist or cannot be opened.
    virtual std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) = 0;

    // Opens the output at `index`; nullptr when it does not exist or cannot be opened.
    virtual std::unique_ptr<MidiOutputPort> openOutput (int index) = 0;

    // True when every reply to a message sent on an output has reached the
    // input's callback before sendMessageNow returns, as with an in-process
    // device that answers on the sending thread. Nothing can come later then,
    // so whoever waits for a reply need not sit out its time limit. Never so
    // for real ports, where a reply takes its time on the wire.
    virtual bool deliversRepliesDuringSend() const { return false; }

    // Why the system offers no MIDI at all (a machine without the ALSA
    // sequencer, say), in words that follow "no MIDI system is available: ";
    // empty when it has one. A scan that found nothing can then say why.
    virtual juce::String describeMissingMidiSystem() { return {}; }

    // Lines about opening ports that the caller would not learn otherwise:
    // why a port could not be opened, which way an output sends. Called on
    // the thread that opens the port; set before any port is opened. For
    // traces: systems with nothing to say ignore it.
    virtual void setNoteListener (std::function<void (const juce::String&)>) {}
};
