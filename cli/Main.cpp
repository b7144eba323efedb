#include "catalogue/DefaultTargetsSources.h"
#include "cli/CliRunner.h"
#include "cli/CommandLineArguments.h"
#include "device/JuceMidiPorts.h"

#include <iostream>
#include <unistd.h>

#ifndef TARNFIELD_TARGETS_URL
#error "TARNFIELD_TARGETS_URL must name the targets file on the update server"
#endif

int main (int argc, char* argv[])
{
    const auto arguments = CommandLineArguments::fromArgv (argc, argv);

    JuceMidiPorts ports;
    CliRunner runner (ports, {std::cout, std::cerr, std::cin, isatty (STDIN_FILENO) != 0},
                      buildDefaultTargetsSources (TARNFIELD_TARGETS_URL, juce::Time::getCurrentTime()));
    return runner.run (arguments);
}
