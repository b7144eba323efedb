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
    // Requests that stop even a device being written: the first one while a
    // device is written only explains what the second does.
    static constexpr int stopCount = 2;

    // Counts one request, then calls the listener with the new count on the
    // calling thread. Any thread; never from a signal handler.
    void request();

    // The system's request to end the program (a kill, a closed terminal):
    // counts as a second Ctrl-C at least, which stops whatever runs as soon as
    // that is safe. Any thread; never from a signal handler.
    void requestStop();

    // How many requests were made so far. Any thread.
    int getRequestCount() const noexcept { return requests.load(); }

    // Replaces the listener; an empty function removes it. Once this returns,
    // the listener it replaced is not running and is not called again.
    void setListener (std::function<void (int requestCount)> newListener);

private:
    void callListener (int requestCount);

    std::atomic<int> requests{0};
    std::recursive_mutex listenerLock;
    std::function<void (int)> listener;
};
