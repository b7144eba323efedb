/*
 * Guards the cable state with one mutex. claimForHost marks the cable as taken, startDelivering
 * attaches the host input's queue, send posts to it, and releaseFromHost or disconnect detach it.
 * Once disconnected, the cable refuses claims and attaches no queue.
 */
#include "emulator/VirtualMidiSource.h"

#include "emulator/MidiDeliveryQueue.h"

VirtualMidiSource::VirtualMidiSource (const juce::String& nameToUse)
    : name (nameToUse)
{
}

void VirtualMidiSource::send (const juce::MidiMessage& message)
{
    MidiWireClock::Clock::time_point arrival;

    {
        const std::lock_guard<std::mutex> guard (lock);
        arrival = wire.scheduleArrival (message.getRawDataSize());

        // Posting under the lock keeps releaseFromHost or disconnect from detaching the queue
        // while a post is in progress.
        if (connected && hostInput != nullptr)
            hostInput->post (message, arrival);
    }

    MidiWireClock::sleepUntil (arrival);
}

void VirtualMidiSource::setBytesPerSecond (int bytesPerSecond)
{
    const std::lock_guard<std::mutex> guard (lock);
    wire.setBytesPerSecond (bytesPerSecond);
}

bool VirtualMidiSource::isHostListening() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return hostInput != nullptr;
}

bool VirtualMidiSource::isOpenByHost() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return openByHost;
}

bool VirtualMidiSource::claimForHost()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (!connected || openByHost)
        return false;

    openByHost = true;
    return true;
}

void VirtualMidiSource::startDelivering (MidiDeliveryQueue& input)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (connected)
        hostInput = &input;
}

void VirtualMidiSource::releaseFromHost()
{
    const std::lock_guard<std::mutex> guard (lock);
    hostInput = nullptr;
    openByHost = false;
}

void VirtualMidiSource::disconnect()
{
    const std::lock_guard<std::mutex> guard (lock);
    connected = false;

    // The backlog is dropped under the lock, so messages posted before removal never reach the
    // host.
    if (hostInput != nullptr)
        hostInput->discardQueued();

    hostInput = nullptr;
}
