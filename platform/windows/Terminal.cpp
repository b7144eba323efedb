#include "platform/Terminal.h"

#include <windows.h>

bool Terminal::isTerminal (Stream stream)
{
    const auto which = stream == Stream::input    ? STD_INPUT_HANDLE
                       : stream == Stream::output ? STD_OUTPUT_HANDLE
                                                  : STD_ERROR_HANDLE;

    // Only a console handle has a console mode; files, pipes and NUL fail.
    DWORD mode = 0;
    return GetConsoleMode (GetStdHandle (which), &mode) != 0;
}

void Terminal::useUtf8Output()
{
    SetConsoleOutputCP (CP_UTF8);
}

void Terminal::letWritesToClosedPipesFail() {}
