/*
 * Turns the program's arguments into a CommandLine and builds the texts printed for --help,
 * --version and a usage error. parseCommandLine looks only at the first argument to choose the
 * action, and a usage error is returned as soon as anything else is wrong, so the caller never has
 * to check the other fields. The help text takes the server location from TARNFIELD_TARGETS_URL,
 * and the version text takes TARNFIELD_VERSION and the signature rule, so a build without either
 * macro fails to compile.
 */
#include "app/CommandLine.h"

#ifndef TARNFIELD_TARGETS_URL
#error "TARNFIELD_TARGETS_URL must name the targets file on the update server"
#endif

#ifndef TARNFIELD_VERSION
#error "TARNFIELD_VERSION must give the project's version"
#endif

namespace
{
// Shared by the help text and the usage text, so both always show the same two lines.
const char* const synopsis = "Usage: Tarnfield [--targets FILE]\n"
                             "       Tarnfield --help | --version\n";

// Every error path goes through here: the action is reportUsageError and the other fields keep
// their defaults.
CommandLine usageError (const juce::String& error)
{
    CommandLine commandLine;
    commandLine.action = CommandLine::Action::reportUsageError;
    commandLine.error = error;
    return commandLine;
}

// Both spellings of --targets end here, so an empty name, as from "--targets=", gets the same
// error as a missing one.
CommandLine withTargetsFile (const juce::String& path, const juce::File& workingDirectory)
{
    if (path.isEmpty())
        return usageError ("--targets needs a file name");

    CommandLine commandLine;
    // A relative name is resolved against workingDirectory, so "cat/T.xml" from /work becomes
    // /work/cat/T.xml; an absolute name is kept as it is.
    commandLine.targetsFile = workingDirectory.getChildFile (path).getFullPathName();
    return commandLine;
}
} // namespace

// No arguments at all give the default CommandLine, which opens the window and uses the default
// places for the targets file.
CommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    if (arguments.isEmpty())
        return {};

    // Only the first argument chooses the path; every option here stands alone, so any further
    // argument is either its file name or an error.
    const auto& first = arguments[0];

    if (first == "--help" || first == "--version")
    {
        if (arguments.size() > 1)
            return usageError (first + " takes no other argument");

        CommandLine commandLine;
        commandLine.action =
            first == "--help" ? CommandLine::Action::printHelp : CommandLine::Action::printVersion;
        return commandLine;
    }

    // "--targets FILE" and "--targets=FILE" alike; a second FILE would leave
    // it unclear which catalogue is meant.
    if (first == "--targets")
    {
        if (arguments.size() < 2)
            return usageError ("--targets needs a file name");

        // The error names the first extra argument, arguments[2], not all of them.
        if (arguments.size() > 2)
            return usageError ("unexpected argument '" + arguments[2] + "'");

        return withTargetsFile (arguments[1], workingDirectory);
    }

    if (first.startsWith ("--targets="))
    {
        if (arguments.size() > 1)
            return usageError ("unexpected argument '" + arguments[1] + "'");

        // Everything after the first "=" is the name, so "--targets=a=b.xml" reads the file
        // "a=b.xml".
        return withTargetsFile (first.fromFirstOccurrenceOf ("=", false, false), workingDirectory);
    }

    // Anything else that starts with a dash, even "-h", is reported as an unknown option rather
    // than as a stray argument.
    if (first.startsWith ("-"))
        return usageError ("unknown option '" + first + "'");

    return usageError ("unexpected argument '" + first + "'");
}

juce::String getHelpText()
{
    // The URL macro is a string literal, so it is joined to the literal around it at compile time.
    return juce::String (synopsis) +
           "\n"
           "Updates the firmware of Quenby and Strella MIDI devices, in a window.\n"
           "\n"
           "Options:\n"
           "  --targets FILE  read the targets file (the update catalogue) from FILE only\n"
           "  --help          print this help and exit\n"
           "  --version       print the version and exit\n"
           "\n"
           "Without --targets, the targets file is UpdateTargets.xml beside the program\n"
           "when there is one, otherwise it is downloaded from\n"
           "  " TARNFIELD_TARGETS_URL "\n";
}

juce::String getUsageText()
{
    return juce::String (synopsis) + "Run 'Tarnfield --help' for the options.\n";
}

juce::String getVersionText (const TargetsSignatureCheck& signatureCheck)
{
    // describeRule supplies the second line, which says whether the build checks the signatures of
    // targets files.
    return "Tarnfield " TARNFIELD_VERSION "\n" + signatureCheck.describeRule() + "\n";
}
