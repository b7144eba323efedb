#pragma once

#include "tests/support/HttpTestServerProcess.h"

#include <juce_core/juce_core.h>

#include <memory>

// Runs http_test_server.py (see its header for the paths it serves) on 127.0.0.1 for the lifetime of the
// object. The server also exits on its own when this process ends, however it ends.
class HttpTestServer
{
public:
    // What the server received with one request.
    struct RecordedRequest
    {
        juce::String path;             // with its query string, as sent on the request line
        juce::StringPairArray headers; // names compare case-insensitively
    };

    // Starts the server and waits, at most a few seconds, for it to report its port; throws
    // std::runtime_error when it does not.
    HttpTestServer();

    // Stops the server.
    ~HttpTestServer();

    // "http://127.0.0.1:<port>" followed by path, which starts with "/".
    juce::String urlFor (const juce::String& path) const;

    // True when the server also serves https: run under tests/support/with-test-ca, which gives it a
    // certificate that this process trusts.
    bool servesHttps() const;

    // "https://127.0.0.1:<https-port>" followed by path; throws std::logic_error when !servesHttps().
    juce::String secureUrlFor (const juce::String& path) const;

    // A secure address whose reply redirects to address.
    juce::String secureRedirectTo (const juce::String& address) const;

    // An http URL on a loopback port where nothing accepts connections while the server runs.
    juce::String refusedUrl() const;

    // An http URL on a loopback port that takes connections but never answers, as a hung server does.
    juce::String silentUrl() const;

    // The latest request the server received (other than this query itself); throws std::runtime_error
    // when the server cannot be asked.
    RecordedRequest fetchLastRequest() const;

private:
    std::unique_ptr<HttpTestServerProcess> process;
    int port = 0;
    int refusedPort = 0;
    int silentPort = 0;
    int securePort = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HttpTestServer)
};
