#include "app/CommandLine.h"
#include "app/UpdaterApplication.h"
#include "catalogue/MinisignPublicKey.h"
#include "platform/CommandLineArguments.h"

#include <iostream>
#include <string>
#include <vector>

#ifndef TARNFIELD_TRUSTED_KEYS
#error "TARNFIELD_TRUSTED_KEYS must give the trusted public keys (empty for none)"
#endif

namespace
{
// JUCE creates the application through a plain function pointer, so the
// file named on the command line and the keys reach it through these.
juce::String targetsFileFromCommandLine;
std::vector<MinisignPublicKey> trustedKeys;

juce::JUCEApplicationBase* createApplication()
{
    return new UpdaterApplication (targetsFileFromCommandLine, TargetsSignatureCheck (trustedKeys));
}
} // namespace

// START_JUCE_APPLICATION's main, preceded by the command line: an answer to
// --help, --version or a wrong argument must not wait for, or need, a display,
// and JUCE's start-up would open one.
int main (int argc, char* argv[])
{
    // A key that does not read must not leave a build that checks nothing.
    juce::String keyError;
    trustedKeys = MinisignPublicKey::parseAll (TARNFIELD_TRUSTED_KEYS, keyError);

    if (keyError.isNotEmpty())
    {
        std::cerr << "Tarnfield: the trusted keys built in cannot be read: " << keyError << std::endl;
        return 1;
    }

    const auto arguments = CommandLineArguments::ofProcess (argc, argv);
    const auto commandLine = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory());

    switch (commandLine.action)
    {
    case CommandLine::Action::printHelp:
        std::cout << getHelpText() << std::flush;
        return 0;
    case CommandLine::Action::printVersion:
        std::cout << getVersionText (TargetsSignatureCheck (trustedKeys)) << std::flush;
        return 0;
    case CommandLine::Action::reportUsageError:
        std::cerr << "Tarnfield: " << commandLine.error << "\n" << getUsageText() << std::flush;
        return 2;
    case CommandLine::Action::openWindow:
        break;
    }

    targetsFileFromCommandLine = commandLine.targetsFile;
    juce::JUCEApplicationBase::createInstance = &createApplication;

#if JUCE_WINDOWS
    // JUCE reads the command line from Windows itself, as UTF-16.
    return juce::JUCEApplicationBase::main();
#else
    // JUCE decodes the arguments it is given with the same unsafe conversion;
    // it gets them as checked UTF-8.
    std::vector<std::string> checkedArguments{
        argc > 0 && argv[0] != nullptr ? CommandLineArguments::decode (argv[0]).toStdString() : "Tarnfield"};
    for (const auto& argument : arguments)
        checkedArguments.push_back (argument.toStdString());

    std::vector<const char*> checkedArgv;
    for (const auto& argument : checkedArguments)
        checkedArgv.push_back (argument.c_str());
    checkedArgv.push_back (nullptr);

    return juce::JUCEApplicationBase::main ((int)checkedArguments.size(), checkedArgv.data());
#endif
}
