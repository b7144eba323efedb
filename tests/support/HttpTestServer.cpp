/*
 * Owns the server process and keeps the ports parsed from the line the script prints once it
 * listens; the URL helpers only format those ports, and fetchLastRequest asks the running server
 * over plain http for what it last received.
 */
#include "HttpTestServer.h"

#include <stdexcept>
#include <string>

namespace
{
constexpr int startTimeoutMs = 10000;
constexpr int queryTimeoutMs = 5000;
} // namespace

HttpTestServer::HttpTestServer()
    : process (std::make_unique<HttpTestServerProcess>())
{
    const juce::String line (process->waitForPorts (startTimeoutMs));
    // The line is space-separated, e.g. "41000 41001 41002 41003"; a missing token reads as an
    // empty string and so as port 0.
    const auto ports = juce::StringArray::fromTokens (line, " ", "");
    port = ports[0].getIntValue();
    refusedPort = ports[1].getIntValue();
    silentPort = ports[2].getIntValue();
    securePort = ports[3].getIntValue();

    // The https port is left out of this check: 0 there just means servesHttps() is false.
    if (port <= 0 || refusedPort <= 0 || silentPort <= 0)
        throw std::runtime_error ("http_test_server.py reported no ports: " + line.toStdString());
}

HttpTestServer::~HttpTestServer() = default;

juce::String HttpTestServer::urlFor (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

bool HttpTestServer::servesHttps() const
{
    return securePort > 0;
}

juce::String HttpTestServer::secureUrlFor (const juce::String& path) const
{
    if (!servesHttps())
        throw std::logic_error ("http_test_server.py has no certificate to serve https with");

    return "https://127.0.0.1:" + juce::String (securePort) + path;
}

juce::String HttpTestServer::secureRedirectTo (const juce::String& address) const
{
    return secureUrlFor ("/redirect-to/" + juce::URL::addEscapeChars (address, false));
}

juce::String HttpTestServer::refusedUrl() const
{
    return "http://127.0.0.1:" + juce::String (refusedPort) + "/file/10";
}

juce::String HttpTestServer::silentUrl() const
{
    return "http://127.0.0.1:" + juce::String (silentPort) + "/file/10";
}

HttpTestServer::RecordedRequest HttpTestServer::fetchLastRequest() const
{
    int statusCode = 0;
    const auto stream =
        juce::URL (urlFor ("/last-headers"))
            .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                    .withConnectionTimeoutMs (queryTimeoutMs)
                                    .withStatusCode (&statusCode));

    // A failed connection gives a null stream; any status other than 200 also counts as failure.
    if (stream == nullptr || statusCode != 200)
        throw std::runtime_error ("cannot fetch the last request from http_test_server.py");

    const auto json = juce::JSON::parse (stream->readEntireStreamAsString());
    RecordedRequest request;
    request.path = json["path"].toString();

    // Headers come as [name, value] pairs; set replaces an earlier value, so a repeated header
    // keeps its last one.
    if (const auto* headers = json["headers"].getArray())
        for (const auto& header : *headers)
            request.headers.set (header[0].toString(), header[1].toString());

    return request;
}
