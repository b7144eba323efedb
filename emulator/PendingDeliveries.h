#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>

// Counts the messages a set of virtual cables has in flight: queued, waiting
// for their wire time, or being handed over. A message is counted before the
// handler that caused it finishes, so a chain of replies never reads as quiet.
class PendingDeliveries
{
public:
    PendingDeliveries() = default;

    // One more message is in flight.
    void add();

    // `count` messages were handed over or dropped.
    void finish (std::size_t count = 1);

    // Waits until nothing is in flight; false when `timeoutMs` passed first.
    bool waitUntilNone (int timeoutMs);

private:
    std::mutex lock;
    std::condition_variable becameNone;
    std::size_t inFlight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingDeliveries)
};
