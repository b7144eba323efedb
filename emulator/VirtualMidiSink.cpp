/*
 * Receives host messages through receiveFromHost, which gives each message an arrival time from
 * the wire clock and posts it to the sink's queue. The queue's thread calls deliver, which runs
 * the listener under listenerLock. The flags and the wire are guarded by `lock`, and the listener
 * by its own lock.
 */
#include "emulator/VirtualMidiSink.h"

VirtualMidiSink::VirtualMidiSink (const juce::String& nameToUse, std::shared_ptr<PendingDeliveries> pending)
    : name (nameToUse)
    , delivery ("Virtual MIDI out: " + nameToUse, std::move (pending),
                [this] (const juce::MidiMessage& message) { deliver (message); })
{
}

VirtualMidiSink::~VirtualMidiSink()
{
    shutDown();
}

void VirtualMidiSink::setListener (Listener newListener)
{
    const std::lock_guard<std::recursive_mutex> guard (listenerLock);
    listener = std::move (newListener);
}

void VirtualMidiSink::setBytesPerSecond (int bytesPerSecond)
{
    const std::lock_guard<std::mutex> guard (lock);
    wire.setBytesPerSecond (bytesPerSecond);
}

bool VirtualMidiSink::isOpenByHost() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return openByHost;
}

bool VirtualMidiSink::claimForHost()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (!connected || openByHost)
        return false;

    openByHost = true;
    return true;
}

void VirtualMidiSink::releaseFromHost()
{
    const std::lock_guard<std::mutex> guard (lock);
    openByHost = false;
}

void VirtualMidiSink::receiveFromHost (const juce::MidiMessage& message)
{
    MidiWireClock::Clock::time_point arrival;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // The arrival is scheduled even after disconnect, so the host's send is still held for the
        // wire time.
        arrival = wire.scheduleArrival (message.getRawDataSize());

        if (connected)
            delivery.post (message, arrival);
    }

    // Sleeping outside the lock lets the queue's thread and other senders carry on meanwhile.
    MidiWireClock::sleepUntil (arrival);
}

void VirtualMidiSink::disconnect()
{
    const std::lock_guard<std::mutex> guard (lock);
    connected = false;
    delivery.discardQueued();
}

void VirtualMidiSink::shutDown()
{
    delivery.stop();
}

void VirtualMidiSink::deliver (const juce::MidiMessage& message)
{
    // Holding this lock during the call is what makes setListener wait for a running call to
    // finish.
    const std::lock_guard<std::recursive_mutex> guard (listenerLock);

    // A copy, because the listener may replace itself while it runs.
    const auto current = listener;

    if (current)
        current (message);
}
