/*
 * Callers pair each add with one later finish. The count and its condition variable share one
 * lock.
 */
#include "emulator/PendingDeliveries.h"

#include <chrono>

void PendingDeliveries::add()
{
    const std::lock_guard<std::mutex> guard (lock);
    ++inFlight;
}

void PendingDeliveries::finish (std::size_t count)
{
    // Nothing changes, so no lock or notify is needed.
    if (count == 0)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    jassert (count <= inFlight);
    inFlight -= count;

    if (inFlight == 0)
        becameNone.notify_all();
}

bool PendingDeliveries::waitUntilNone (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate returns true at once when the count is already zero, and it ignores spurious
    // wake-ups.
    return becameNone.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                [this] { return inFlight == 0; });
}
