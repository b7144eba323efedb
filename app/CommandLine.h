#pragma once

#include "catalogue/TargetsSignatureCheck.h"

#include <juce_core/juce_core.h>

// What the program's arguments ask for. It is decided before JUCE starts its
// GUI, so that --help, --version and a wrong argument never need a display.
struct CommandLine
{
    enum class Action
    {
        openWindow,
        printHelp,
        printVersion,
        reportUsageError
    };

    Action action = Action::openWindow;

    // With openWindow: the targets file given with --targets, as an absolute
    // path; empty when the default places are to be used.
    juce::String targetsFile;

    // With reportUsageError: what was wrong, in one line.
    juce::String error;
};

// Reads the arguments that follow the program's name. A relative --targets
// path is taken from workingDirectory.
CommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory);

// The full help, for --help: synopsis, options and where the targets file is
// looked for.
juce::String getHelpText();

// The synopsis lines and a pointer to --help, for a usage error.
juce::String getUsageText();

// "Tarnfield <version>" and, on a line of its own, whether the build checks
// the signatures of targets files, for --version.
juce::String getVersionText (const TargetsSignatureCheck& signatureCheck);
