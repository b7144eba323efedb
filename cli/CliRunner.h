#pragma once

#include "catalogue/RevisionInfo.h"
#include "catalogue/TargetsSignatureCheck.h"
#include "cli/CliCancellation.h"
#include "cli/CliConsole.h"
#include "cli/CliOptions.h"
#include "device/DeviceScan.h"
#include "device/MidiPortSystem.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <optional>

// tarnfield-cli's commands on the same core as the wizard: the same targets
// sources, scan, version lists, image checks and programming sequence.
// Everything it prints goes through the console, so a run can be checked
// in-process on any port system.
class CliRunner
{
public:
    // ports and cancellation must outlive the runner. defaultTargetsSources
    // are tried in order unless the command line names a source of its own.
    // The user's Ctrl-C presses arrive through cancellation.
    // signatureCheck holds the build's trusted keys: with some, every targets
    // file must be signed by one of them.
    CliRunner (MidiPortSystem& ports, CliConsole console, juce::StringArray defaultTargetsSources,
               CliCancellation& cancellation, TargetsSignatureCheck signatureCheck = {});

    // Runs one command line (the program name left out) and returns its exit
    // status, one of CliExitStatus.
    int run (const juce::StringArray& arguments);

private:
    // What an update run did, for its JSON document.
    struct UpdateReport
    {
        juce::var device;
        juce::var version;
        juce::String image;
        juce::var instructions;
    };

    int list (const CliOptions& options);
    int check (const CliOptions& options);
    int update (const CliOptions& options);
    int runUpdate (const CliOptions& options, UpdateReport& report);

    // Reads the catalogue and scans; returns success when devices were found,
    // otherwise the exit status after the error line.
    int findDevices (const CliOptions& options, FoundDevices& devices);

    // The number (from 1) of the device the command line chose among
    // foundCount, or 0 after the error line.
    int chooseDevice (const CliOptions& options, int foundCount);

    // Shows the warning and the product's pre-update instructions and, without
    // --yes, asks on the terminal. Returns success to go on, otherwise the
    // exit status after the error line.
    int confirm (const MidiTargetDevice& device, const juce::String& whatIsWritten,
                 const CliOptions& options);
    std::unique_ptr<juce::MemoryBlock> download (const RevisionInfo& revision, int& exitStatus);
    int checkImage (const juce::MemoryBlock& image, const RevisionInfo* listed,
                    const juce::String& notAnImage);
    int programDevice (MidiTargetDevice& device, const juce::MemoryBlock& image, const RevisionInfo* revision,
                       const CliOptions& options, UpdateReport& report);

    juce::var describeDevice (const MidiTargetDevice& device, int number);
    juce::String describePorts (const MidiTargetDevice& device);
    // Prints document (an object) with the run's exit status and, unless it
    // succeeded, the error line's text.
    void printJson (const juce::var& document, int exitStatus);
    void printError (const juce::String& text);
    int fail (int exitStatus, const juce::String& text);
    bool isCancelled() const noexcept;
    bool redrawsProgress() const noexcept;
    MidiPortSystem& ports() noexcept;

    MidiPortSystem& systemPorts;
    CliConsole console;
    const juce::StringArray defaultSources;
    CliCancellation& cancellation;
    const TargetsSignatureCheck signatureCheck;

    // Status lines, progress, traces and errors share the error stream and
    // come from more than one thread.
    std::recursive_mutex errorStreamLock;
    std::unique_ptr<MidiPortSystem> tracePorts;
    juce::String lastErrorText;
};
