/*
 * post appends to the deque under the lock and counts the message in PendingDeliveries. The worker
 * in run takes items from the front, waits for each arrival time and calls the handler without the
 * lock. Each counted message is finished once: by run after its handler returns, or by
 * discardQueued when it is dropped. stop sets stopping, discards what is left and joins the
 * worker.
 */
#include "emulator/MidiDeliveryQueue.h"

MidiDeliveryQueue::MidiDeliveryQueue (const juce::String& threadNameToUse,
                                      std::shared_ptr<PendingDeliveries> pendingToUse, Handler handlerToUse)
    : threadName (threadNameToUse)
    , pending (std::move (pendingToUse))
    , handler (std::move (handlerToUse))
    , thread ([this] { run(); })
    , threadId (thread.get_id())
{
}

MidiDeliveryQueue::~MidiDeliveryQueue()
{
    stop();
}

void MidiDeliveryQueue::post (const juce::MidiMessage& message, MidiWireClock::Clock::time_point arrival)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopping)
            return;

        // The message is counted under the lock and before it can be taken, so the count never
        // falls below the number of messages still queued.
        pending->add();
        queue.push_back ({message, arrival});
    }

    wake.notify_one();
}

void MidiDeliveryQueue::discardQueued()
{
    std::size_t dropped = 0;

    {
        const std::lock_guard<std::mutex> guard (lock);
        dropped = queue.size();
        queue.clear();
    }

    pending->finish (dropped);
}

void MidiDeliveryQueue::stop()
{
    // Joining itself would throw from a destructor and end the process.
    jassert (std::this_thread::get_id() != threadId);

    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    discardQueued();
    wake.notify_all();

    // joinLock makes a second, concurrent stop wait for the join instead of joining the same
    // thread twice.
    const std::lock_guard<std::mutex> guard (joinLock);

    if (thread.joinable())
        thread.join();
}

void MidiDeliveryQueue::run()
{
    juce::Thread::setCurrentThreadName (threadName);

    std::unique_lock<std::mutex> guard (lock);

    while (!stopping)
    {
        if (queue.empty())
        {
            wake.wait (guard);
            continue;
        }

        const auto arrival = queue.front().arrival;

        if (MidiWireClock::Clock::now() < arrival)
        {
            // Wakes early when post or stop notifies; the loop then checks stopping and the front
            // item again.
            wake.wait_until (guard, arrival);
            continue;
        }

        const auto message = std::move (queue.front().message);
        queue.pop_front();

        guard.unlock();
        handler (message);
        // Finished only after the handler returns, so any replies it posted are already counted
        // and the total never passes through zero in the middle of a chain.
        pending->finish();
        guard.lock();
    }
}
