// tarnfield-cli.exe in a console with a device on the system's MIDI ports:
// the progress line it redraws in place while it writes, and Ctrl-C at the
// confirmation question. The device is the emulator on a real MIDI stack, so
// these run only where one is plugged in (the Wine* cases of tests/alsa start
// them in the qemu guest): TARNFIELD_CONSOLE_TEST_TARGETS names a targets file
// offering an image for it. Without that they skip.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#ifndef TARNFIELD_CLI_PROGRAM
#error "TARNFIELD_CLI_PROGRAM must name the built tarnfield-cli executable"
#endif

namespace
{
constexpr DWORD cancelledExitStatus = 7;
// Starting the program and scanning take many seconds under Wine in the guest.
constexpr DWORD programTimeoutMs = 180000;

BOOL WINAPI swallowControlEvent (DWORD)
{
    return TRUE;
}

juce::String targetsFile()
{
    return juce::SystemStats::getEnvironmentVariable ("TARNFIELD_CONSOLE_TEST_TARGETS", {});
}

HANDLE openConsole (const wchar_t* name)
{
    SECURITY_ATTRIBUTES inheritable{sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW (name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                        OPEN_EXISTING, 0, nullptr);
}

// The program on the test's console, its input, output and errors the
// console itself, as when a user types the command.
class ConsoleProgram
{
public:
    ConsoleProgram (HANDLE consoleInput, HANDLE consoleOutput, const juce::StringArray& arguments)
    {
        juce::String commandLineText = "\"" TARNFIELD_CLI_PROGRAM "\"";

        for (const auto& argument : arguments)
            commandLineText << " \"" << argument << "\"";

        std::wstring commandLine (commandLineText.toWideCharPointer());
        STARTUPINFOW startup{};
        startup.cb = sizeof (startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = consoleInput;
        startup.hStdOutput = consoleOutput;
        startup.hStdError = consoleOutput;
        PROCESS_INFORMATION started{};

        if (CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &started))
        {
            CloseHandle (started.hThread);
            process = started.hProcess;
        }
    }

    ~ConsoleProgram()
    {
        if (process == nullptr)
            return;

        if (WaitForSingleObject (process, 0) != WAIT_OBJECT_0)
            TerminateProcess (process, 99);

        CloseHandle (process);
    }

    bool isRunning() const { return process != nullptr; }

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

    ConsoleProgram (const ConsoleProgram&) = delete;
    ConsoleProgram& operator= (const ConsoleProgram&) = delete;
};

class CliConsoleDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (targetsFile().isEmpty())
            GTEST_SKIP()
                << "TARNFIELD_CONSOLE_TEST_TARGETS is not set; the Wine* cases of tests/alsa run these";

        // A console of the test's own, which the program shares: what it shows can be read back, and
        // Ctrl-C sent on it reaches the program.
        FreeConsole();
        ASSERT_TRUE (AllocConsole());
        ASSERT_TRUE (SetConsoleCtrlHandler (swallowControlEvent, TRUE));
        input = openConsole (L"CONIN$");
        output = openConsole (L"CONOUT$");
        ASSERT_NE (input, INVALID_HANDLE_VALUE);
        ASSERT_NE (output, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        SetConsoleCtrlHandler (swallowControlEvent, FALSE);

        for (auto handle : {input, output})
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle (handle);
    }

    // The console's rows as they are shown now, trailing blanks cut.
    std::vector<juce::String> screenRows() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};

        if (!GetConsoleScreenBufferInfo (output, &info))
            return {};

        std::vector<juce::String> rows;
        std::vector<wchar_t> row ((size_t)info.dwSize.X);

        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y)
        {
            DWORD read = 0;
            ReadConsoleOutputCharacterW (output, row.data(), (DWORD)row.size(), COORD{0, y}, &read);
            rows.push_back (juce::String (row.data(), (size_t)read).trimEnd());
        }

        return rows;
    }

    juce::String screen() const
    {
        juce::StringArray rows;

        for (const auto& row : screenRows())
            rows.add (row);

        return rows.joinIntoString ("\n");
    }

    bool waitForScreenText (const juce::String& text, DWORD timeoutMs) const
    {
        const auto deadline = GetTickCount64() + timeoutMs;

        while (!screen().contains (text))
        {
            if (GetTickCount64() > deadline)
                return false;

            Sleep (100);
        }

        return true;
    }

    // Puts key presses into the console's input, as typing would; "\r" is Enter.
    void type (const std::wstring& text) const
    {
        std::vector<INPUT_RECORD> keys;

        for (const auto character : text)
        {
            for (const auto down : {TRUE, FALSE})
            {
                INPUT_RECORD key{};
                key.EventType = KEY_EVENT;
                key.Event.KeyEvent.bKeyDown = down;
                key.Event.KeyEvent.wRepeatCount = 1;
                key.Event.KeyEvent.wVirtualKeyCode = character == L'\r' ? VK_RETURN : 0;
                key.Event.KeyEvent.uChar.UnicodeChar = character;
                keys.push_back (key);
            }
        }

        DWORD written = 0;
        ASSERT_TRUE (WriteConsoleInputW (input, keys.data(), (DWORD)keys.size(), &written));
        ASSERT_EQ (written, (DWORD)keys.size());
    }

    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
};

// Once in the program's exit, Wine itself sometimes dies (see tests/alsa);
// what the console shows is then the program's last word.
TEST_F (CliConsoleDeviceTest, CtrlCAtTheQuestionCancelsAtOnce)
{
    const ConsoleProgram program (input, output, {"--targets", targetsFile(), "update"});
    ASSERT_TRUE (program.isRunning());
    ASSERT_TRUE (waitForScreenText ("Type \"yes\" to proceed:", programTimeoutMs)) << screen();

    ASSERT_TRUE (GenerateConsoleCtrlEvent (CTRL_C_EVENT, 0));

    ASSERT_TRUE (program.waitForExit (10000)) << "still waiting for an answer 10 s after Ctrl-C:\n"
                                              << screen();
    EXPECT_TRUE (waitForScreenText ("The update process was aborted", 1000)) << screen();
    EXPECT_EQ (program.exitStatus(), cancelledExitStatus) << screen();
}

// The answer typed at the question goes through, and on a console the
// progress line is drawn again in place for every block: one row of it is
// left, at 100 %, followed by the result.
TEST_F (CliConsoleDeviceTest, AnUpdateConfirmedAtTheQuestionRedrawsItsProgressLineInPlace)
{
    const ConsoleProgram program (input, output, {"--targets", targetsFile(), "update"});
    ASSERT_TRUE (program.isRunning());
    ASSERT_TRUE (waitForScreenText ("Type \"yes\" to proceed:", programTimeoutMs)) << screen();

    type (L"yes\r");

    ASSERT_TRUE (program.waitForExit (programTimeoutMs)) << screen();

    const auto rows = screenRows();
    std::vector<juce::String> progressRows;

    for (const auto& row : rows)
        if (row.startsWith ("Writing 0x"))
            progressRows.push_back (row);

    ASSERT_EQ (progressRows.size(), 1u) << screen();
    EXPECT_TRUE (progressRows.front().contains ("100%")) << progressRows.front();
    EXPECT_TRUE (screen().contains ("The update completed successfully")) << screen();
}
} // namespace
