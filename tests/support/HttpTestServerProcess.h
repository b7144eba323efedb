#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// http_test_server.py running as a process of its own, started the
// platform's way; it ends when this object is destroyed (its standard input
// closes), and on its own when the test process dies.
class HttpTestServerProcess
{
public:
    // Starts the script; throws std::runtime_error when it cannot be started.
    HttpTestServerProcess();
    ~HttpTestServerProcess();

    // The line the script reports once it listens, "<port> <refused-port>
    // <silent-port>"; throws std::runtime_error when none comes within
    // timeoutMs.
    std::string waitForPorts (int timeoutMs);

    struct Native;

private:
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE (HttpTestServerProcess)
};
