#include "catalogue/DefaultTargetsSources.h"
#include "catalogue/MinisignPublicKey.h"
#include "catalogue/TargetsSignatureCheck.h"
#include "cli/CancellableInputBuffer.h"
#include "cli/CliExitStatus.h"
#include "cli/CliRunner.h"
#include "device/JuceMidiPorts.h"
#include "platform/CommandLineArguments.h"
#include "platform/InterruptListener.h"
#include "platform/Terminal.h"

#include <cstdio>
#include <iostream>

#ifndef TARNFIELD_TARGETS_URL
#error "TARNFIELD_TARGETS_URL must name the targets file on the update server"
#endif

#ifndef TARNFIELD_TRUSTED_KEYS
#error "TARNFIELD_TRUSTED_KEYS must give the trusted public keys (empty for none)"
#endif

int main (int argc, char* argv[])
{
    const auto arguments = CommandLineArguments::ofProcess (argc, argv);
    Terminal::useUtf8Output();
    Terminal::letWritesToClosedPipesFail();

    // A key that does not read must not leave a build that checks nothing.
    juce::String keyError;
    auto trustedKeys = MinisignPublicKey::parseAll (TARNFIELD_TRUSTED_KEYS, keyError);

    if (keyError.isNotEmpty())
    {
        std::cerr << "tarnfield-cli: the trusted keys built in cannot be read: " << keyError << std::endl;
        return CliExitStatus::invalidTargetsFile;
    }

    CliCancellation cancellation;
    const InterruptListener interrupts (
        [&cancellation] (InterruptListener::Kind kind)
        {
            if (kind == InterruptListener::Kind::interrupt)
                cancellation.request();
            else
                cancellation.requestStop();
        });

    if (!interrupts.isListening())
        std::cerr << "tarnfield-cli: Ctrl-C cannot be caught; it ends the program at once" << std::endl;

    // The answer to the confirmation question is read so that a Ctrl-C ends
    // the wait at once; the C library's read would wait for Enter.
    CancellableInputBuffer inputBuffer (fileno (stdin), cancellation);
    std::istream input (&inputBuffer);

    JuceMidiPorts ports;
    CliRunner runner (ports,
                      {std::cout, std::cerr, input, Terminal::isTerminal (Terminal::Stream::input),
                       Terminal::isTerminal (Terminal::Stream::error)},
                      buildDefaultTargetsSources (TARNFIELD_TARGETS_URL, juce::Time::getCurrentTime()),
                      cancellation, TargetsSignatureCheck (std::move (trustedKeys)));
    const auto status = runner.run (arguments);

    // A result that never reached its reader (a closed pipe, a full disk) is
    // no success.
    std::cout.flush();

    if (!std::cout)
    {
        std::cerr << "tarnfield-cli: the results could not be written to standard output" << std::endl;
        return status == CliExitStatus::success ? CliExitStatus::outputFailed : status;
    }

    return status;
}
