#pragma once

#include "cli/CliConsole.h"
#include "cli/CliOptions.h"
#include "device/DeviceScan.h"
#include "device/MidiPortSystem.h"

#include <juce_core/juce_core.h>

// tarnfield-cli's commands on the same core as the wizard: the same targets
// sources, scan, version lists, image checks and programming sequence.
// Everything it prints goes through the console, so a run can be checked
// in-process on any port system.
class CliRunner
{
public:
    // ports must outlive the runner. defaultTargetsSources are tried in order
    // unless the command line names a source of its own.
    CliRunner (MidiPortSystem& ports, CliConsole console, juce::StringArray defaultTargetsSources);

    // Runs one command line (the program name left out) and returns its exit
    // status, one of CliExitStatus.
    int run (const juce::StringArray& arguments);

private:
    int list (const CliOptions& options);
    int check (const CliOptions& options);
    int update (const CliOptions& options);

    // Reads the catalogue and scans; returns success when devices were found,
    // otherwise the exit status after the error line.
    int findDevices (const CliOptions& options, FoundDevices& devices);

    bool askForConfirmation (const MidiTargetDevice& device, const RevisionInfo& revision);
    int programDevice (MidiTargetDevice& device, const RevisionInfo& revision);

    juce::var describeDevice (const MidiTargetDevice& device, int number);
    juce::String describePorts (const MidiTargetDevice& device);
    void printJson (const juce::var& document);
    int fail (int exitStatus, const juce::String& text);

    MidiPortSystem& ports;
    CliConsole console;
    const juce::StringArray defaultSources;
};
