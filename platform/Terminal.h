#pragma once

// The standard streams as the platform sees them: whether a person is at the
// other end (a terminal, a console) or a file or pipe.
class Terminal
{
public:
    enum class Stream
    {
        input,
        output,
        error
    };

    // True when stream is a terminal or console window. On Windows the NUL
    // device, which the C library calls a terminal, is none.
    static bool isTerminal (Stream stream);

    // Makes the console show the program's UTF-8 text as such (Windows shows
    // it in the console's code page otherwise); nothing to do elsewhere.
    static void useUtf8Output();

    // Makes a write to a pipe whose reader is gone fail, as a full disk does,
    // instead of ending the program (SIGPIPE on POSIX systems), so that the
    // program can tell its output was lost. Windows does so already.
    static void letWritesToClosedPipesFail();
};
