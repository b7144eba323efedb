// tarnfield-cli's command line from arbitrary bytes, split on zero bytes into
// arguments and decoded the way the program decodes its own: each one must
// come out as UTF-8, however malformed its bytes. Parsing must not crash and must come to the same verdict
// every time; a refused command line gets an error text that is neither empty
// nor holds a line break or another control character and is UTF-8, since
// the program prints it as one line on the terminal; an accepted one names one of the
// commands.
//
// Input: the arguments after the program name, separated by zero bytes.

#include "cli/CliOptions.h"
#include "fuzz/FuzzCheck.h"
#include "platform/CommandLineArguments.h"

#include <string>

namespace
{
juce::StringArray argumentsOf (const uint8_t* data, size_t size)
{
    juce::StringArray arguments;

    if (size == 0)
        return arguments;

    // As in argv: every argument ends at a zero byte, so one never holds one.
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    size_t start = 0;

    for (;;)
    {
        const auto end = bytes.find ('\0', start);
        const auto argument =
            bytes.substr (start, end == std::string::npos ? std::string::npos : end - start);
        const auto text = CommandLineArguments::decode (argument.c_str());
        fuzzCheck (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int)text.getNumBytesAsUTF8()),
                   "an argument decoded to text that is not UTF-8");
        arguments.add (text);

        if (end == std::string::npos)
            return arguments;

        start = end + 1;
    }
}

// A line break, or anything else a terminal acts on rather than shows.
bool isControlCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isKnownCommand (CliOptions::Command command)
{
    using Command = CliOptions::Command;
    return command == Command::list || command == Command::check || command == Command::update ||
           command == Command::help || command == Command::showVersion;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto arguments = argumentsOf (data, size);

    juce::String errorText;
    const auto options = CliOptions::parse (arguments, errorText);

    juce::String errorTextAgain;
    const auto optionsAgain = CliOptions::parse (arguments, errorTextAgain);
    fuzzCheck (options.has_value() == optionsAgain.has_value() && errorText == errorTextAgain,
               "the same command line parsed twice gives different verdicts");

    if (options.has_value())
    {
        fuzzCheck (isKnownCommand (options->command), "an accepted command line without a command");
        return 0;
    }

    fuzzCheck (errorText.trim().isNotEmpty(), "a refused command line without an error text");
    fuzzCheck (
        juce::CharPointer_UTF8::isValidString (errorText.toRawUTF8(), (int)errorText.getNumBytesAsUTF8()),
        "an error text that is not UTF-8");

    for (auto character = errorText.getCharPointer(); !character.isEmpty();)
        fuzzCheck (!isControlCharacter (character.getAndAdvance()),
                   "an error text with a line break or another control character");

    return 0;
}
