/*
 * Counts Ctrl-C requests in an atomic and hands each new count to the listener, which is called
 * under the same recursive lock that setListener takes.
 */
#include "cli/CliCancellation.h"

void CliCancellation::request()
{
    callListener (++requests);
}

void CliCancellation::requestStop()
{
    auto count = requests.load();

    // Raises the count to at least stopCount: 0 or 1 becomes 2, 3 becomes 4; a failed exchange
    // reloads count and retries.
    while (!requests.compare_exchange_weak (count, count < stopCount ? stopCount : count + 1))
    {
    }

    callListener (count < stopCount ? stopCount : count + 1);
}

void CliCancellation::setListener (std::function<void (int)> newListener)
{
    const std::lock_guard<std::recursive_mutex> guard (listenerLock);
    listener = std::move (newListener);
}

void CliCancellation::callListener (int requestCount)
{
    const std::lock_guard<std::recursive_mutex> guard (listenerLock);

    if (listener)
        listener (requestCount);
}
