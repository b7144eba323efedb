#pragma once

#include "emulator/MidiWireClock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>

class MidiDeliveryQueue;

// The device's end of a virtual cable into the host: what the device sends
// here arrives at the host's input of the same name. Created by
// VirtualMidiPorts::addInput and valid until the VirtualMidiPorts is destroyed,
// even after the cable was removed. All members are thread-safe.
class VirtualMidiSource
{
public:
    // Sends `message` unchanged, whatever its bytes (SysEx without F7, lone
    // real-time bytes). It reaches the host's callback later, on that input's
    // own thread, in sending order. Dropped when no host input on this cable is
    // open and started, or the cable was removed. With a byte rate set, returns
    // once the message has crossed the wire.
    void send (const juce::MidiMessage& message);

    // The port name the host sees.
    const juce::String& getName() const noexcept { return name; }

    // Limits the cable to `bytesPerSecond` (3125 for a DIN MIDI cable); 0, the default, for no limit.
    void setBytesPerSecond (int bytesPerSecond);

    // True while a host input is open on this cable and started.
    bool isHostListening() const;

    // True while a host input is open on this cable, started or not.
    bool isOpenByHost() const;

private:
    friend class VirtualMidiPorts;
    friend class VirtualMidiInputPort;

    explicit VirtualMidiSource (const juce::String& name);

    // Reserves the cable for one host input; false when it is taken or removed.
    bool claimForHost();

    // Delivery to `hostInput` begins, unless the cable was removed meanwhile.
    void startDelivering (MidiDeliveryQueue& hostInput);

    // The host input is closing: nothing more is posted to it.
    void releaseFromHost();

    // Unplugs the cable: queued messages are dropped and nothing is delivered again.
    void disconnect();

    const juce::String name;

    mutable std::mutex lock;
    bool connected = true;
    bool openByHost = false;
    MidiDeliveryQueue* hostInput = nullptr;
    MidiWireClock wire;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiSource)
};
