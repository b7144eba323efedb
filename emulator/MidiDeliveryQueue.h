#pragma once

#include "emulator/MidiWireClock.h"
#include "emulator/PendingDeliveries.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A thread of its own that hands messages to one handler, one at a time, in
// the order they were posted and each not before its arrival time. This is
// what makes a virtual cable deliver like a real MIDI port: never on the
// sender's thread, so a receiver that answers at once never re-enters its peer.
class MidiDeliveryQueue
{
public:
    using Handler = std::function<void (const juce::MidiMessage&)>;

    // Starts the thread, named `threadName`. Every message in flight is counted in `pending`.
    MidiDeliveryQueue (const juce::String& threadName, std::shared_ptr<PendingDeliveries> pending,
                       Handler handler);

    // Stops the thread as stop() does.
    ~MidiDeliveryQueue();

    // Queues `message` for the handler at `arrival`; ignored once stopped.
    void post (const juce::MidiMessage& message, MidiWireClock::Clock::time_point arrival);

    // Drops the queued messages; a handler already running finishes.
    void discardQueued();

    // Drops the queued messages and waits for a running handler to return; the
    // handler is never called again. Must not be called from the handler, nor
    // while holding a lock the handler takes.
    void stop();

private:
    struct Item
    {
        juce::MidiMessage message;
        MidiWireClock::Clock::time_point arrival;
    };

    void run();

    const juce::String threadName;
    const std::shared_ptr<PendingDeliveries> pending;
    const Handler handler;

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Item> queue;
    bool stopping = false;

    std::mutex joinLock;
    std::thread thread;
    std::thread::id threadId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeliveryQueue)
};
