#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A tarnfield-cli command line, checked as far as it can be without looking at
// the devices: whether an index names a found device is for the run to say.
class CliOptions
{
public:
    enum class Command
    {
        list,
        check,
        update,
        help,
        showVersion
    };

    // The options in arguments (the program name left out), or nothing with a
    // one-line errorText when they are not a valid command line.
    static std::optional<CliOptions> parse (const juce::StringArray& arguments, juce::String& errorText);

    // The text of --help: commands, options and exit statuses.
    static juce::String helpText();

    Command command = Command::help;
    // Empty for the built-in targets sources.
    juce::String targetsSource;
    bool json = false;
    bool allVersions = false;
    // 1 for the first device found; nothing when none was chosen.
    std::optional<int> deviceNumber;
    // Empty for the latest newer version.
    juce::String version;
    bool confirmed = false;
    // A local image file to install instead of a catalogue version; empty for none.
    juce::String imagePath;
    // Trace every SysEx message on the error stream.
    bool verbose = false;
};
