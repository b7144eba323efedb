#include "catalogue/DefaultTargetsSources.h"
#include "cli/CliRunner.h"
#include "device/JuceMidiPorts.h"
#include "platform/CommandLineArguments.h"
#include "platform/InterruptListener.h"
#include "platform/Terminal.h"

#include <iostream>

#ifndef TARNFIELD_TARGETS_URL
#error "TARNFIELD_TARGETS_URL must name the targets file on the update server"
#endif

int main (int argc, char* argv[])
{
    const auto arguments = CommandLineArguments::ofProcess (argc, argv);
    Terminal::useUtf8Output();

    CliCancellation cancellation;
    const InterruptListener interrupts ([&cancellation] { cancellation.request(); });

    if (!interrupts.isListening())
        std::cerr << "tarnfield-cli: Ctrl-C cannot be caught; it ends the program at once" << std::endl;

    JuceMidiPorts ports;
    CliRunner runner (ports,
                      {std::cout, std::cerr, std::cin, Terminal::isTerminal (Terminal::Stream::input),
                       Terminal::isTerminal (Terminal::Stream::error)},
                      buildDefaultTargetsSources (TARNFIELD_TARGETS_URL, juce::Time::getCurrentTime()),
                      cancellation);
    return runner.run (arguments);
}
