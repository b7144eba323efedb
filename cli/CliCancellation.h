#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// The user's requests to stop (Ctrl-C presses), counted. The program's signal
// watcher calls request(); tests call it to press Ctrl-C at a chosen moment.
// What a request does depends on the step being run, so the step in progress
// installs a listener: a download cancels its transfer, programming prints
// what a second press would do.
class CliCancellation
{
public:
    // Counts one request, then calls the listener with the new count on the
    // calling thread. Any thread; never from a signal handler.
    void request();

    // How many requests were made so far. Any thread.
    int getRequestCount() const noexcept { return requests.load(); }

    // Replaces the listener; an empty function removes it. Once this returns,
    // the listener it replaced is not running and is not called again.
    void setListener (std::function<void (int requestCount)> newListener);

private:
    std::atomic<int> requests{0};
    std::recursive_mutex listenerLock;
    std::function<void (int)> listener;
};
