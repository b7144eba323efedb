#include "tests/support/HttpTestServerProcess.h"

#include <windows.h>

#include <stdexcept>

namespace
{
// Wine's own conversion of a Windows path into the path the Linux side sees.
using UnixFileNameOf = char* (*)(const wchar_t*);

UnixFileNameOf findUnixFileNameConversion()
{
    const auto kernel32 = GetModuleHandleW (L"kernel32.dll");
    return kernel32 == nullptr
               ? nullptr
               : reinterpret_cast<UnixFileNameOf> (GetProcAddress (kernel32, "wine_get_unix_file_name"));
}

juce::String unixPathOf (const juce::File& file, UnixFileNameOf convert)
{
    auto* converted = convert (file.getFullPathName().toWideCharPointer());

    if (converted == nullptr)
        throw std::runtime_error ("Wine has no Linux path for " + file.getFullPathName().toStdString());

    const juce::String path (converted);
    HeapFree (GetProcessHeap(), 0, converted);
    return path;
}
} // namespace

// The tests run under Wine with the script on the Linux side. Wine starts a
// Linux program without the standard input and output it is given, so the
// ports come through a file, and the script ends when that file is deleted or
// this process ends.
struct HttpTestServerProcess::Native
{
    juce::File report;

    ~Native() { report.deleteFile(); }
};

HttpTestServerProcess::HttpTestServerProcess()
    : native (std::make_unique<Native>())
{
    const auto convert = findUnixFileNameConversion();

    if (convert == nullptr)
        throw std::runtime_error ("the loopback HTTP server needs Wine: it runs Debian's python3");

    native->report = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("tarnfield-http-" + juce::Uuid().toString() + ".txt");
    native->report.getParentDirectory().createDirectory();

    const auto commandLine =
        juce::String ("/usr/bin/python3 \"" TARNFIELD_TEST_SUPPORT_DIR "/http_test_server.py\" --report \"") +
        unixPathOf (native->report, convert) + "\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof (startup);

    PROCESS_INFORMATION started{};
    juce::HeapBlock<wchar_t> writableCommandLine ((size_t)commandLine.length() + 1, true);
    commandLine.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (writableCommandLine.get()),
                             (size_t)(commandLine.length() + 1) * sizeof (wchar_t));

    const auto created = CreateProcessW (nullptr, writableCommandLine.get(), nullptr, nullptr, FALSE, 0,
                                         nullptr, nullptr, &startup, &started);

    if (!created)
        throw std::runtime_error ("cannot start /usr/bin/python3 under Wine");

    CloseHandle (started.hThread);
    CloseHandle (started.hProcess);
}

HttpTestServerProcess::~HttpTestServerProcess() = default;

std::string HttpTestServerProcess::waitForPorts (int timeoutMs)
{
    const auto deadlineMs = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!native->report.existsAsFile())
    {
        if (juce::Time::getMillisecondCounter() >= deadlineMs)
            throw std::runtime_error ("http_test_server.py did not report its port in time");

        juce::Thread::sleep (10);
    }

    return native->report.loadFileAsString().trim().toStdString();
}
