#include "HttpTestServer.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int startTimeoutMs = 10000;
constexpr int queryTimeoutMs = 5000;

std::string findPython()
{
    // Debian's interpreter starts in milliseconds; a version manager's shim found first on PATH can take a
    // quarter of a second, paid once per test because ctest runs every test in its own process.
    if (juce::File ("/usr/bin/python3").existsAsFile())
        return "/usr/bin/python3";

    return "python3";
}

void closeIfOpen (int& fd)
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

// Reads one line from fd, giving up at deadlineMs (on juce::Time::getMillisecondCounter's clock).
std::string readLine (int fd, juce::uint32 deadlineMs)
{
    std::string line;

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadlineMs)
            throw std::runtime_error ("http_test_server.py did not report its port in time");

        pollfd request{fd, POLLIN, 0};
        const auto ready = ::poll (&request, 1, (int)(deadlineMs - now));

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready <= 0)
            throw std::runtime_error ("http_test_server.py did not report its port in time");

        char c = 0;
        const auto bytesRead = ::read (fd, &c, 1);

        if (bytesRead < 0 && errno == EINTR)
            continue;

        if (bytesRead <= 0)
            throw std::runtime_error ("http_test_server.py exited before reporting its port");

        if (c == '\n')
            return line;

        line += c;
    }
}
} // namespace

HttpTestServer::HttpTestServer()
{
    int toServer[2] = {-1, -1};
    int fromServer[2] = {-1, -1};

    if (::pipe2 (toServer, O_CLOEXEC) != 0 || ::pipe2 (fromServer, O_CLOEXEC) != 0)
    {
        for (auto* fd : {&toServer[0], &toServer[1], &fromServer[0], &fromServer[1]})
            closeIfOpen (*fd);

        throw std::runtime_error ("cannot create pipes for http_test_server.py");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fromServer[1], STDOUT_FILENO);

    auto python = findPython();
    std::string script = TARNFIELD_TEST_SUPPORT_DIR "/http_test_server.py";
    char* arguments[] = {python.data(), script.data(), nullptr};

    const auto spawnResult =
        ::posix_spawnp (&serverPid, python.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);

    // The server holds the other ends; its standard input reaches end of file when serverStdin closes.
    closeIfOpen (toServer[0]);
    closeIfOpen (fromServer[1]);
    serverStdin = toServer[1];

    if (spawnResult != 0)
    {
        serverPid = -1;
        closeIfOpen (fromServer[0]);
        stop();
        throw std::runtime_error ("cannot start " + python);
    }

    try
    {
        const juce::String line (
            readLine (fromServer[0], juce::Time::getMillisecondCounter() + startTimeoutMs));
        closeIfOpen (fromServer[0]);

        const auto ports = juce::StringArray::fromTokens (line, " ", "");
        port = ports[0].getIntValue();
        refusedPort = ports[1].getIntValue();
        silentPort = ports[2].getIntValue();

        if (port <= 0 || refusedPort <= 0 || silentPort <= 0)
            throw std::runtime_error ("http_test_server.py reported no ports: " + line.toStdString());
    }
    catch (...)
    {
        closeIfOpen (fromServer[0]);
        stop();
        throw;
    }
}

HttpTestServer::~HttpTestServer()
{
    stop();
}

juce::String HttpTestServer::urlFor (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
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

    if (stream == nullptr || statusCode != 200)
        throw std::runtime_error ("cannot fetch the last request from http_test_server.py");

    const auto json = juce::JSON::parse (stream->readEntireStreamAsString());
    RecordedRequest request;
    request.path = json["path"].toString();

    if (const auto* headers = json["headers"].getArray())
        for (const auto& header : *headers)
            request.headers.set (header[0].toString(), header[1].toString());

    return request;
}

void HttpTestServer::stop()
{
    closeIfOpen (serverStdin);

    if (serverPid > 0)
    {
        ::kill (serverPid, SIGKILL);

        while (::waitpid (serverPid, nullptr, 0) < 0 && errno == EINTR)
        {
        }

        serverPid = -1;
    }
}
