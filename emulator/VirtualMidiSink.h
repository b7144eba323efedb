#pragma once

#include "emulator/MidiDeliveryQueue.h"
#include "emulator/MidiWireClock.h"
#include "emulator/PendingDeliveries.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <mutex>

// The device's end of a virtual cable from the host: what the host sends on
// its output of the same name reaches the listener here, on the sink's own
// thread, so a device that replies from its listener behaves as a separate
// device would. Created by VirtualMidiPorts::addOutput and valid until the
// VirtualMidiPorts is destroyed, even after the cable was removed. All members
// are thread-safe.
class VirtualMidiSink
{
public:
    using Listener = std::function<void (const juce::MidiMessage&)>;

    // Stops the sink's thread.
    ~VirtualMidiSink();

    // Sets the function that receives the host's messages, one at a time, in
    // sending order; an empty function drops them. Waits for a running call of
    // the previous listener to return (unless called from within it), and the
    // previous listener is never called afterwards: a device clears its
    // listener before it goes away. Must not be called while holding a lock
    // the listener takes.
    void setListener (Listener newListener);

    // The port name the host sees.
    const juce::String& getName() const noexcept { return name; }

    // Limits the cable to `bytesPerSecond` (3125 for a DIN MIDI cable); 0, the
    // default, for no limit. The host's send then returns once the message has
    // crossed the wire, and the listener gets it at that time.
    void setBytesPerSecond (int bytesPerSecond);

    // True while a host output is open on this cable.
    bool isOpenByHost() const;

private:
    friend class VirtualMidiPorts;
    friend class VirtualMidiOutputPort;

    VirtualMidiSink (const juce::String& name, std::shared_ptr<PendingDeliveries> pending);

    // Reserves the cable for one host output; false when it is taken or removed.
    bool claimForHost();

    // The host output is closing.
    void releaseFromHost();

    // A message from the host's output; dropped once the cable was removed.
    void receiveFromHost (const juce::MidiMessage& message);

    // Unplugs the cable: queued messages are dropped and nothing more is queued.
    // A listener call already running finishes.
    void disconnect();

    // Waits for a running listener call and ends the sink's thread.
    void shutDown();

    void deliver (const juce::MidiMessage& message);

    const juce::String name;

    mutable std::mutex lock;
    bool connected = true;
    bool openByHost = false;
    MidiWireClock wire;

    // Recursive so that a listener may replace itself.
    std::recursive_mutex listenerLock;
    Listener listener;

    // Last, so that its thread has stopped before the members it uses go.
    MidiDeliveryQueue delivery;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiSink)
};
