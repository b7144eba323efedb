#pragma once

#include <juce_core/juce_core.h>

// The program's arguments as text. They are whatever bytes the caller passed,
// not always UTF-8 (a file name from a Latin-1 system, a mistyped byte), and
// JUCE's own conversion trusts them: String::fromUTF8 sizes its buffer by the
// characters it decodes but copies the bytes as they are, so a malformed or
// overlong sequence writes past the end of the buffer.
class CommandLineArguments
{
public:
    // argv[1] to argv[argc - 1], each decoded as decode() does.
    static juce::StringArray fromArgv (int argc, const char* const* argv);

    // The arguments this process was started with, without the program's
    // name: main's argc and argv as fromArgv reads them on POSIX systems. On
    // Windows main's argv is in the ANSI code page and has lost whatever that
    // cannot hold, so they are read from the system's UTF-16 command line
    // instead, each unpaired surrogate becoming U+FFFD.
    static juce::StringArray ofProcess (int argc, const char* const* argv);

    // The UTF-8 text of a zero-terminated argument. Each byte that does not
    // begin a well-formed UTF-8 sequence (a stray continuation byte, a
    // sequence cut short, an overlong form, a surrogate, a value beyond
    // U+10FFFF) becomes U+FFFD, and decoding goes on at the next byte.
    static juce::String decode (const char* argument);
};
