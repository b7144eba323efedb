/*
 * Checks what parseCommandLine decides for each command line the program accepts. Each case's
 * arguments and the working directory are put into the platform's path form by native, then
 * parsed. The test then compares the action, the absolute and normalised targets file, and an
 * empty error with the case. The cases run as one parameterised suite, and each test is named
 * after its case.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Action = CommandLine::Action;

// One accepted command line. expectedTargetsFile is a POSIX path, or empty when no --targets is
// given and the program keeps its default places.
struct AcceptedCase
{
    const char* name;
    std::vector<const char*> arguments;
    Action expectedAction;
    const char* expectedTargetsFile;
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo (const AcceptedCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const workingDirectory = "/home/musician/work";

// A path of the cases, which are written with POSIX paths, in the platform's
// own form: on a drive, with backslashes, on Windows.
juce::String native (const juce::String& path)
{
#if JUCE_WINDOWS
    // Only absolute paths change: "/home/musician/work" becomes "C:\home\musician\work". A
    // relative path such as "staging/UpdateTargets.xml" and the empty expected path are returned
    // untouched.
    return path.startsWithChar ('/') ? "C:" + path.replaceCharacter ('/', '\\') : path;
#else
    return path;
#endif
}

// What the program does with each command line it accepts, run from
// workingDirectory; the command lines it refuses are run for real in
// ProgramCommandLineTest.
const AcceptedCase acceptedCases[] = {
    {"NoArgumentsUseTheDefaultPlaces", {}, Action::openWindow, ""},
    {"TargetsFileInTheWorkingDirectory",
     {"--targets", "UpdateTargets.xml"},
     Action::openWindow,
     "/home/musician/work/UpdateTargets.xml"},
    {"TargetsFileInASubfolder",
     {"--targets", "staging/UpdateTargets.xml"},
     Action::openWindow,
     "/home/musician/work/staging/UpdateTargets.xml"},
    {"TargetsFileElsewhereRelative",
     {"--targets", "../catalogue/./UpdateTargets.xml"},
     Action::openWindow,
     "/home/musician/catalogue/UpdateTargets.xml"},
    {"TargetsFileAbsolute",
     {"--targets", "/srv/catalogue/Targets.xml"},
     Action::openWindow,
     "/srv/catalogue/Targets.xml"},
    {"TargetsFileAfterAnEqualsSign",
     {"--targets=staging/UpdateTargets.xml"},
     Action::openWindow,
     "/home/musician/work/staging/UpdateTargets.xml"},
    {"TargetsFileNamedLikeAnOption",
     {"--targets", "--help"},
     Action::openWindow,
     "/home/musician/work/--help"},
    {"TargetsFileWithASpace",
     {"--targets", "my catalogue.xml"},
     Action::openWindow,
     "/home/musician/work/my catalogue.xml"},
    {"Help", {"--help"}, Action::printHelp, ""},
    {"Version", {"--version"}, Action::printVersion, ""},
};

class AcceptedCommandLineTest : public ::testing::TestWithParam<AcceptedCase>
{
};

TEST_P (AcceptedCommandLineTest, SaysWhatToDoAndWhichTargetsFile)
{
    const auto& c = GetParam();

    juce::StringArray arguments;
    // The arguments pass through native too, so the absolute --targets case names a file on the
    // Windows drive.
    for (const auto* argument : c.arguments)
        arguments.add (native (argument));

    const auto commandLine = parseCommandLine (arguments, juce::File (native (workingDirectory)));

    EXPECT_EQ (commandLine.action, c.expectedAction);
    // The expected path is converted the same way, so "" stays "" for the cases that give no
    // targets file.
    EXPECT_EQ (commandLine.targetsFile, native (c.expectedTargetsFile));
    EXPECT_EQ (commandLine.error, "");
}

// Each case's name becomes its test name, so the names must stay unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (CommandLines, AcceptedCommandLineTest, ::testing::ValuesIn (acceptedCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
