#pragma once

#include "device/MidiOutputPort.h"
#include "emulator/VirtualMidiSink.h"

#include <memory>

// A host output opened on a virtual cable by VirtualMidiPorts. Outlives its
// cable and its port system safely: once the cable is gone its sends go nowhere.
class VirtualMidiOutputPort : public MidiOutputPort
{
public:
    // Takes a `sink` already claimed for the host.
    explicit VirtualMidiOutputPort (std::shared_ptr<VirtualMidiSink> sink);

    // Frees the cable for the next host output.
    ~VirtualMidiOutputPort() override;

    // Queues the message for the device's listener and returns; with a byte
    // rate set on the cable, returns once the message has crossed the wire.
    void sendMessageNow (const juce::MidiMessage& message) override;

private:
    const std::shared_ptr<VirtualMidiSink> sink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiOutputPort)
};
