#pragma once

#include "device/MidiPortSystem.h"
#include "emulator/PendingDeliveries.h"
#include "emulator/VirtualMidiSink.h"
#include "emulator/VirtualMidiSource.h"

#include <memory>
#include <mutex>
#include <vector>

// In-process MIDI cables between the host (whatever uses this as its
// MidiPortSystem) and emulated devices. Inputs carry device -> host, outputs
// host -> device; both lists keep the order the cables were added in, like a
// system's device list. Each open host input delivers on its own thread, each
// output's device end on the sink's own thread, never on the sender's.
//
// Like ports on the build platform, a cable can be open by one host port at a
// time: opening it again fails until the first port is destroyed.
//
// All members are thread-safe. Cables may be added and removed while ports are
// open; listeners and callbacks may send, add or remove cables.
class VirtualMidiPorts : public MidiPortSystem
{
public:
    VirtualMidiPorts();

    // Unplugs every cable and waits for running listener calls: afterwards no
    // listener is called again. Host ports still open stay safe to use and to
    // destroy later; they carry nothing. Must not be called from a listener or
    // a port callback.
    ~VirtualMidiPorts() override;

    // Adds an input port named `name` at the end of the input list and returns
    // the device's end of it, valid for the life of this object.
    VirtualMidiSource& addInput (const juce::String& name);

    // Adds an output port named `name` at the end of the output list and
    // returns the device's end of it, valid for the life of this object.
    VirtualMidiSink& addOutput (const juce::String& name);

    // Unplugs the first input named `name`: later inputs move up one index,
    // and an open host input on it receives nothing more (a callback already
    // running finishes). False when there is no such input.
    bool removeInput (const juce::String& name);

    // Unplugs the first output named `name`: later outputs move up one index,
    // and an open host output on it sends nowhere. False when there is no such output.
    bool removeOutput (const juce::String& name);

    // How many host inputs are open, on present or removed cables.
    int getNumOpenInputs() const;

    // How many host outputs are open, on present or removed cables.
    int getNumOpenOutputs() const;

    // Waits until every message sent on these cables has been handed over,
    // including replies sent from listeners and callbacks meanwhile; false when
    // `timeoutMs` passed first. Work a device does on threads of its own is not
    // covered. Must not be called from a listener or a port callback.
    bool waitUntilIdle (int timeoutMs = 5000);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    const std::shared_ptr<PendingDeliveries> pending;

    mutable std::mutex lock;
    std::vector<std::shared_ptr<VirtualMidiSource>> inputs;
    std::vector<std::shared_ptr<VirtualMidiSink>> outputs;

    // Removed cables stay alive so that the device's references remain valid.
    std::vector<std::shared_ptr<VirtualMidiSource>> removedInputs;
    std::vector<std::shared_ptr<VirtualMidiSink>> removedOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiPorts)
};
