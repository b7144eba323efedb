// What Terminal calls a terminal decides whether tarnfield-cli draws its
// progress line and asks its question: standard error is pointed at each kind
// of target in turn, the way a shell's redirection does.
#include "platform/Terminal.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace
{
#ifdef _WIN32
using Target = HANDLE;

Target openConsole()
{
    // Under ctest the test may have no console, or one it cannot write to.
    FreeConsole();
    AllocConsole();
    return CreateFileW (L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
}

Target openNullDevice()
{
    return CreateFileW (L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

Target openPipe()
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe (&readEnd, &writeEnd, nullptr, 0);
    return writeEnd;
}

Target openFile()
{
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW (MAX_PATH, folder);
    GetTempFileNameW (folder, L"trm", 0, path);
    return CreateFileW (path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

bool isOpen (Target target)
{
    return target != nullptr && target != INVALID_HANDLE_VALUE;
}

// Runs check with standard error on target.
bool withStandardErrorOn (Target target, const std::function<bool()>& check)
{
    const auto previous = GetStdHandle (STD_ERROR_HANDLE);
    SetStdHandle (STD_ERROR_HANDLE, target);
    const auto result = check();
    SetStdHandle (STD_ERROR_HANDLE, previous);
    CloseHandle (target);
    return result;
}
#else
using Target = int;

Target openConsole()
{
    const auto controller = posix_openpt (O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt (controller) != 0 || unlockpt (controller) != 0)
        return -1;

    // The controller stays open for the length of the test run: the terminal would hang up without it.
    return open (ptsname (controller), O_RDWR | O_NOCTTY);
}

Target openNullDevice()
{
    return open ("/dev/null", O_WRONLY);
}

Target openPipe()
{
    int ends[2];
    return pipe (ends) == 0 ? ends[1] : -1;
}

Target openFile()
{
    char path[] = "/tmp/tarnfield-terminal-XXXXXX";
    const auto file = mkstemp (path);
    unlink (path);
    return file;
}

bool isOpen (Target target)
{
    return target >= 0;
}

bool withStandardErrorOn (Target target, const std::function<bool()>& check)
{
    const auto previous = dup (STDERR_FILENO);
    dup2 (target, STDERR_FILENO);
    const auto result = check();
    dup2 (previous, STDERR_FILENO);
    close (previous);
    close (target);
    return result;
}
#endif

struct TargetCase
{
    const char* name;
    Target (*open)();
    bool isTerminal;
};

void PrintTo (const TargetCase& c, std::ostream* os)
{
    *os << c.name;
}

class TerminalTest : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P (TerminalTest, TellsATerminalFromEverythingElse)
{
    const auto target = GetParam().open();
    ASSERT_TRUE (isOpen (target));

    EXPECT_EQ (withStandardErrorOn (target, [] { return Terminal::isTerminal (Terminal::Stream::error); }),
               GetParam().isTerminal);
}

INSTANTIATE_TEST_SUITE_P (Targets, TerminalTest,
                          ::testing::Values (TargetCase{"Console", openConsole, true},
                                             TargetCase{"NullDevice", openNullDevice, false},
                                             TargetCase{"Pipe", openPipe, false},
                                             TargetCase{"File", openFile, false}),
                          [] (const ::testing::TestParamInfo<TargetCase>& info)
                          { return std::string (info.param.name); });
} // namespace
