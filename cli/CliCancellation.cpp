#include "cli/CliCancellation.h"

void CliCancellation::request()
{
    const auto count = ++requests;
    const std::lock_guard<std::recursive_mutex> guard (listenerLock);

    if (listener)
        listener (count);
}

void CliCancellation::setListener (std::function<void (int)> newListener)
{
    const std::lock_guard<std::recursive_mutex> guard (listenerLock);
    listener = std::move (newListener);
}
