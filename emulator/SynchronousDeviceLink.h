#pragma once

#include "device/MidiPortSystem.h"

#include <functional>
#include <memory>

class EmulatedDevice;
struct SynchronousLinkState;

// One emulated device on one input/output port pair, without cables or
// threads: a message sent on the output goes straight into the device, and
// the device's replies go straight to the open input's callback, all on the
// sending thread. Whatever the device answers has arrived when the send
// returns, so a host need not wait out a time limit for silence.
//
// Made for running the whole programming sequence many thousand times a second
// (fuzzing); VirtualMidiPorts is the link with the timing of real ports.
//
// Sets the device's Sender for as long as the link lives. Not thread-safe:
// the host must use the link from one thread at a time.
class SynchronousDeviceLink : public MidiPortSystem
{
public:
    using MessageObserver = std::function<void (const juce::MidiMessage&)>;

    // Both ports are named `portName`; `device` must outlive the link.
    SynchronousDeviceLink (EmulatedDevice& device, const juce::String& portName);

    // Stops the device's replies from reaching the link.
    ~SynchronousDeviceLink() override;

    // Called with every message the host sends, just before the device gets
    // it: a test can change how the device answers exactly that message.
    void setMessageObserver (MessageObserver observer);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    bool deliversRepliesDuringSend() const override { return true; }

private:
    EmulatedDevice& device;
    const juce::String portName;
    // Shared with the open ports, which may outlive the link.
    const std::shared_ptr<SynchronousLinkState> state;

    JUCE_DECLARE_NON_COPYABLE (SynchronousDeviceLink)
};
