#pragma once

#include "emulator/DeviceEmulatorOptions.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

// tarnfield-device-emulator running as a child process for one test: the
// device on the raw side of the MIDI card, a program apart from the host's,
// as a USB device would be.
class EmulatorProcess
{
public:
    // Starts `program` with the arguments of `options` and waits up to
    // `readyTimeoutMs` for it to say that it is ready. Throws
    // std::runtime_error, with what the program said, when it cannot start or
    // does not get ready in time.
    EmulatorProcess (const juce::String& program, const DeviceEmulatorOptions& options, int readyTimeoutMs);

    // Kills the program if it still runs.
    ~EmulatorProcess();

    // Asks the program to stop (SIGTERM) and waits up to `timeoutMs` for it
    // to write its reports and exit. Returns its exit status, or -1 when it
    // died of a signal or had to be killed.
    int stop (int timeoutMs);

    // What the program wrote on its standard output so far.
    juce::String getOutput() const { return output; }

private:
    bool readOutputUntil (const juce::String& line, int timeoutMs);
    int waitForExit (int timeoutMs);

    pid_t pid = -1;
    int outputFd = -1;
    juce::String output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmulatorProcess)
};
