// tarnfield-cli.exe in a console, stopped the way its user stops it: Ctrl-C
// while it waits for a server that took the connection and never answers. The
// program must end, cancelled, long before any time-out. (Ctrl-Break takes the
// same path in the program, but Wine cannot send it: GenerateConsoleCtrlEvent
// fails with ERROR_INVALID_HANDLE for CTRL_BREAK_EVENT, whatever the group.)
#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#ifndef TARNFIELD_CLI_PROGRAM
#error "TARNFIELD_CLI_PROGRAM must name the built tarnfield-cli executable"
#endif

namespace
{
constexpr DWORD cancelledExitStatus = 7;

// The Ctrl-C this test sends goes to every process on the console, this one
// included; a handler (rather than ignoring Ctrl-C, which children inherit)
// keeps the test alive.
BOOL WINAPI swallowControlEvent (DWORD)
{
    return TRUE;
}

// A started program, ended by force if the test leaves it running.
class StartedProgram
{
public:
    explicit StartedProgram (const juce::String& commandLineText)
    {
        // CreateProcessW may write into the command line.
        std::wstring commandLine (commandLineText.toWideCharPointer());
        STARTUPINFOW startup{};
        startup.cb = sizeof (startup);
        PROCESS_INFORMATION started{};

        if (CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started))
        {
            CloseHandle (started.hThread);
            process = started.hProcess;
        }
    }

    ~StartedProgram()
    {
        if (process == nullptr)
            return;

        if (WaitForSingleObject (process, 0) != WAIT_OBJECT_0)
            TerminateProcess (process, 99);

        CloseHandle (process);
    }

    bool isRunning() const { return process != nullptr; }

    // True when the program ended within timeoutMs.
    bool waitForExit (DWORD timeoutMs) const
    {
        return WaitForSingleObject (process, timeoutMs) == WAIT_OBJECT_0;
    }

    DWORD exitStatus() const
    {
        DWORD status = 0;
        GetExitCodeProcess (process, &status);
        return status;
    }

private:
    HANDLE process = nullptr;

    StartedProgram (const StartedProgram&) = delete;
    StartedProgram& operator= (const StartedProgram&) = delete;
};

class CliConsoleInterruptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under ctest the test's console, if any, is not one events can be sent on (Wine's for a program
        // started from Linux is not); the program must share a console with the test to receive them.
        FreeConsole();
        ASSERT_TRUE (AllocConsole());
        ASSERT_TRUE (SetConsoleCtrlHandler (swallowControlEvent, TRUE));
    }

    void TearDown() override { SetConsoleCtrlHandler (swallowControlEvent, FALSE); }
};

TEST_F (CliConsoleInterruptTest, CtrlCEndsTheWaitForASilentServerAsCancelled)
{
    HttpTestServer server;
    const StartedProgram program (juce::String ("\"" TARNFIELD_CLI_PROGRAM "\" --targets ") +
                                  server.silentUrl() + " list");
    ASSERT_TRUE (program.isRunning());

    // The program connects and waits for the reply within this time; had it ended, the wait would show it.
    ASSERT_FALSE (program.waitForExit (1500)) << "it did not wait for the server";

    const auto sentAt = GetTickCount64();
    ASSERT_TRUE (GenerateConsoleCtrlEvent (CTRL_C_EVENT, 0));

    // Far below the half minute of the connection's time-out.
    ASSERT_TRUE (program.waitForExit (10000)) << "still running 10 s after Ctrl-C";
    RecordProperty ("endedAfterMs", std::to_string (GetTickCount64() - sentAt));
    EXPECT_EQ (program.exitStatus(), cancelledExitStatus);
}
} // namespace
