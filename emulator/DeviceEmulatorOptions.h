#pragma once

#include "emulator/EmulatedDevice.h"
#include "emulator/EmulatedDeviceConfig.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

// The command line of tarnfield-device-emulator: which device it plays, on
// which raw MIDI device, how it misbehaves and where it reports. Whoever starts
// the program builds one of these and passes toArguments(), so that both sides
// agree on the spelling.
//
// Arguments are long options, "--name=value" or "--name":
//   --raw=PATH                   raw MIDI device to play on (required)
//   --brand=quenby|strella       manufacturer form (required)
//   --family=N --product=N --update-product=N
//                                the device's IDs (required)
//   --device-id=N                ID reported and answered besides 0x7F
//   --name=TEXT                  name in the identification reply
//   --firmware-version=B0:B1     the two bytes of the version reply
//   --starts-in-update-mode      powered up in its loader
//   --enter-update=acknowledge|restart|refuse[:CODE]
//   --block-size=N               largest data length of one write
//   --regions=START+LENGTH[,START+LENGTH...]
//                                the writable regions of the memory map
//   --clip-writes                writes running past a region are cut, not refused
//   --fault=COMMAND:KIND[:VALUE][*TIMES]
//                                KIND is silence, late (VALUE ms), bad-checksum,
//                                wrong-command (VALUE the reply code), error
//                                (VALUE the error code), missing-end or
//                                truncated-header; repeatable, applied in order
//   --silent                     takes commands and answers none
//   --realtime-noise=BEFORE:AFTER
//                                clock and active-sensing bytes around replies
//   --drain-rate=N               reads at most N bytes a second from the host,
//                                as a device behind a DIN cable (3125) does
//   --flash-report=PATH          where the flash goes when the program stops
//   --command-log=PATH           where the received commands go then
// Numbers are decimal or hexadecimal with 0x.
struct DeviceEmulatorOptions
{
    juce::String rawDevicePath;
    EmulatedDeviceConfig config;
    // Faults by command code, in the order they are queued.
    std::vector<std::pair<uint8_t, EmulatedDevice::Fault>> faults;
    bool silent = false;
    int realtimeNoiseBefore = 0;
    int realtimeNoiseAfter = 0;
    // 0 reads as fast as the bytes come.
    int drainBytesPerSecond = 0;
    // Empty for no report.
    juce::String flashReportPath;
    juce::String commandLogPath;

    // Reads the arguments (without the program name). Throws
    // std::invalid_argument naming the first one it cannot use, or the
    // required one that is missing; the config's own checks (regions) are not
    // made here.
    static DeviceEmulatorOptions parse (const juce::StringArray& arguments);

    // The arguments that parse() turns back into these options.
    juce::StringArray toArguments() const;

    // The name --fault uses for `kind`.
    static juce::String nameOf (EmulatedDevice::FaultKind kind);

    // Queues the faults and sets silence and noise on `device`, which must
    // have been made from `config`.
    void applyTo (EmulatedDevice& device) const;
};
