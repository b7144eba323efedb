#include "app/CommandLine.h"
#include "app/UpdaterApplication.h"

#include <iostream>

namespace
{
// JUCE creates the application through a plain function pointer, so the
// file named on the command line reaches it through this variable.
juce::String targetsFileFromCommandLine;

juce::JUCEApplicationBase* createApplication()
{
    return new UpdaterApplication (targetsFileFromCommandLine);
}
} // namespace

// START_JUCE_APPLICATION's main, preceded by the command line: an answer to
// --help, --version or a wrong argument must not wait for, or need, a display,
// and JUCE's start-up would open one.
int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto commandLine = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory());

    switch (commandLine.action)
    {
    case CommandLine::Action::printHelp:
        std::cout << getHelpText() << std::flush;
        return 0;
    case CommandLine::Action::printVersion:
        std::cout << getVersionText() << std::flush;
        return 0;
    case CommandLine::Action::reportUsageError:
        std::cerr << "Tarnfield: " << commandLine.error << "\n" << getUsageText() << std::flush;
        return 2;
    case CommandLine::Action::openWindow:
        break;
    }

    targetsFileFromCommandLine = commandLine.targetsFile;
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
