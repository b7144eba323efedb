/*
 * Reads the arguments from the process's UTF-16 command line as CommandLineToArgvW splits it, and
 * decodes each one into UTF-32 by hand, pairing surrogates and turning lone ones into U+FFFD;
 * main's argc and argv go unused.
 */
#include "platform/CommandLineArguments.h"

#include <windows.h>

#include <shellapi.h>

#include <vector>

namespace
{
constexpr juce::juce_wchar replacementCharacter = 0xFFFD;

bool isHighSurrogate (wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate (wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Windows' text is UTF-16 that nothing checks: a file name may hold a lone
// surrogate, which JUCE's conversion would pass on as a broken character.
juce::String decodeUtf16 (const wchar_t* text)
{
    std::vector<juce::juce_wchar> characters;

    for (; *text != 0; ++text)
    {
        // At worst text[1] is the terminating zero, which is no low surrogate, so this never reads
        // past the end. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHighSurrogate (text[0]) && isLowSurrogate (text[1]))
        {
            characters.push_back (0x10000 + (((juce::juce_wchar)text[0] - 0xD800) << 10) +
                                  ((juce::juce_wchar)text[1] - 0xDC00));
            ++text;
        }
        else if (isHighSurrogate (text[0]) || isLowSurrogate (text[0]))
        {
            characters.push_back (replacementCharacter);
        }
        else
        {
            characters.push_back ((juce::juce_wchar)text[0]);
        }
    }

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}
} // namespace

juce::StringArray CommandLineArguments::ofProcess (int, const char* const*)
{
    juce::StringArray arguments;
    int count = 0;
    auto** words = CommandLineToArgvW (GetCommandLineW(), &count);

    if (words == nullptr)
        return arguments;

    // Index 0 is the program's name and is skipped.
    for (int i = 1; i < count; ++i)
        arguments.add (decodeUtf16 (words[i]));

    // The array CommandLineToArgvW returns is released with LocalFree.
    LocalFree (words);
    return arguments;
}
