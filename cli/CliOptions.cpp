/*
 * Turns the program's arguments into a CliOptions in one pass from left to right, then checks the
 * combinations that pass alone cannot see. A word without a leading '-' is the command, which may
 * come only once; before it, only the options every command takes are accepted. An option that
 * takes a value consumes the next argument whatever it looks like, and a repeated option
 * overwrites the earlier one. Every refusal returns nothing and leaves one line in errorText.
 */
#include "cli/CliOptions.h"

#include "cli/CliExitStatus.h"
#include "cli/TerminalText.h"

namespace
{
// Whether option may appear with command. Help stands for "no command yet", so before the command
// word only --targets and --verbose pass: "--json list" is refused as an unknown option, while
// "list --json" is accepted.
bool isOptionOf (CliOptions::Command command, const juce::String& option)
{
    using Command = CliOptions::Command;

    if (option == "--targets" || option == "--verbose")
        return true;

    if (option == "--json")
        return command == Command::list || command == Command::check || command == Command::update;

    if (option == "--all-versions")
        return command == Command::check;

    return command == Command::update &&
           (option == "--device" || option == "--version" || option == "--yes" || option == "--image");
}

// An argument as the error text shows it, in quotes and with its control
// characters escaped.
juce::String quoted (const juce::String& argument)
{
    return "'" + TerminalText::escapeControls (argument) + "'";
}

// Matching is exact and case-sensitive: "List" or "update2" gives nothing, which parse reports as
// an unknown command.
std::optional<CliOptions::Command> commandNamed (const juce::String& name)
{
    if (name == "list")
        return CliOptions::Command::list;
    if (name == "check")
        return CliOptions::Command::check;
    if (name == "update")
        return CliOptions::Command::update;
    return std::nullopt;
}
} // namespace

std::optional<CliOptions> CliOptions::parse (const juce::StringArray& arguments, juce::String& errorText)
{
    CliOptions options;
    std::optional<Command> command;

    // All refusals go through this, so errorText is written only when the result is empty.
    const auto fail = [&errorText] (const juce::String& text)
    {
        errorText = text;
        return std::optional<CliOptions>();
    };

    // Arguments are judged strictly in order, so an earlier error wins over a later --help: "foo
    // --help" is refused as an unknown command, while "list --help" gives help.
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--help" || argument == "-h")
        {
            options.command = Command::help;
            return options;
        }

        // Before a command, --version is the program's; after update, the
        // firmware version to install.
        if (!command.has_value() && argument == "--version")
        {
            options.command = Command::showVersion;
            return options;
        }

        // The first word without '-' is the command; any later one, such as "check" in "list
        // check", is refused. A lone "-" starts with '-' and is judged as an option below.
        if (!argument.startsWith ("-"))
        {
            if (command.has_value())
                return fail ("unexpected argument " + quoted (argument));

            command = commandNamed (argument);

            if (!command.has_value())
                return fail ("unknown command " + quoted (argument));

            continue;
        }

        if (!isOptionOf (command.value_or (Command::help), argument))
            return fail (command.has_value()
                             ? "the option " + quoted (argument) + " does not apply to this command"
                             : "unknown option " + quoted (argument));

        const bool takesValue = argument == "--targets" || argument == "--device" ||
                                argument == "--version" || argument == "--image";

        // The value is the next argument whatever it is, so "--targets --json" reads the targets
        // from a source named "--json"; only a missing argument at the end is refused.
        if (takesValue && i + 1 >= arguments.size())
            return fail ("the option " + argument + " needs a value");

        const auto value = takesValue ? arguments[++i] : juce::String();

        if (argument == "--targets")
            options.targetsSource = value;
        else if (argument == "--json")
            options.json = true;
        else if (argument == "--all-versions")
            options.allVersions = true;
        else if (argument == "--yes")
            options.confirmed = true;
        else if (argument == "--verbose")
            options.verbose = true;
        else if (argument == "--image")
        {
            // An empty imagePath means no image at all, so an empty value here would silently turn
            // this into a catalogue update.
            if (value.isEmpty())
                return fail ("the option --image needs a file name");

            options.imagePath = value;
        }
        else if (argument == "--version")
            options.version = value;
        else if (argument == "--device")
        {
            // Digits only, and at most six of them, keep getIntValue within int range (at most
            // 999999). The test for 1 or more refuses "0" and "000", while "007" passes as 7;
            // signs and spaces fail the digit test.
            if (!value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 6 ||
                value.getIntValue() < 1)
                return fail ("the device number must be 1 or more, not " + quoted (value));

            options.deviceNumber = value.getIntValue();
        }
    }

    // Reached when only options were given, such as "--verbose" alone.
    if (!command.has_value())
        return fail ("no command given; try --help");

    options.command = *command;

    // JSON on standard output cannot be mixed with a question on it.
    if (options.json && options.command == Command::update && !options.confirmed)
        return fail ("update --json needs --yes: no question can be asked in JSON mode");

    // These checks come after the loop because options may stand in any order after the command.
    if (options.imagePath.isNotEmpty() && !options.deviceNumber.has_value())
        return fail ("update --image needs --device N to say which device receives the file");

    if (options.imagePath.isNotEmpty() && options.version.isNotEmpty())
        return fail ("--image and --version cannot be used together");

    return options;
}

// The status numbers are read from CliExitStatus, so this list follows those constants; the text
// ends in a newline, and run writes it as is.
juce::String CliOptions::helpText()
{
    juce::String text;
    text << "Usage: tarnfield-cli [--targets FILE|URL] [--verbose] COMMAND [OPTIONS]\n"
         << "\n"
         << "Commands:\n"
         << "  list [--json]                  the connected devices, numbered from 1\n"
         << "  check [--all-versions] [--json]\n"
         << "                                 the firmware versions each device is offered:\n"
         << "                                 the latest newer one, or all of them\n"
         << "  update [--device N] [--version V] [--yes] [--json]\n"
         << "                                 downloads, checks and writes a firmware version\n"
         << "                                 (the latest newer one unless V is given); N is\n"
         << "                                 needed when more than one device is connected.\n"
         << "                                 Without --yes, asks on the terminal first;\n"
         << "                                 --json needs --yes.\n"
         << "  update --image FILE --device N [--yes] [--json]\n"
         << "                                 writes a local image file into device N after\n"
         << "                                 its signature check, and the size and SHA-256\n"
         << "                                 check when the targets file lists that image\n"
         << "\n"
         << "Options:\n"
         << "  --targets FILE|URL             read the targets file from there instead of\n"
         << "                                 UpdateTargets.xml beside the program or the server\n"
         << "  --verbose                      a time-stamped hex trace of every SysEx message\n"
         << "                                 sent and received, on standard error\n"
         << "  --help                         this text\n"
         << "  --version                      the program's version\n"
         << "\n"
         << "Ctrl-C cancels the question, a scan or a download. While a device is\n"
         << "written, the first Ctrl-C only says what a second one does: stop after the\n"
         << "current block, leaving the device waiting in its update mode for a new\n"
         << "update. SIGTERM and SIGHUP stop as a second Ctrl-C does.\n"
         << "\n"
         << "Exit status:\n"
         << "  " << CliExitStatus::success << "  success\n"
         << "  " << CliExitStatus::updateFailed << "  the update failed\n"
         << "  " << CliExitStatus::usageError
         << "  bad command line, an unreadable image file, or an update without\n"
         << "     --yes and without a terminal\n"
         << "  " << CliExitStatus::noDevicesFound << "  no devices found\n"
         << "  " << CliExitStatus::noUpdateAvailable << "  no update available\n"
         << "  " << CliExitStatus::invalidTargetsFile << "  the targets file is invalid\n"
         << "  " << CliExitStatus::noConnection << "  the targets file or the image could not be fetched\n"
         << "  " << CliExitStatus::cancelled
         << "  cancelled: at the confirmation question, by Ctrl-C, SIGTERM or SIGHUP\n"
         << "  " << CliExitStatus::outputFailed << "  the results could not be written to standard output\n";
    return text;
}
