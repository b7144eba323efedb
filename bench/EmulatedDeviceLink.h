#pragma once

#include "bench/ByteCountingMidiPorts.h"
#include "catalogue/ProductInfo.h"
#include "device/MidiTargetDevice.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/VirtualMidiPorts.h"

#include <memory>

// One emulated device on its own pair of virtual cables, the catalogue product
// it answers to, and the host's view of the cables through byte counters.
class EmulatedDeviceLink
{
public:
    static constexpr const char* portName = "Emulated MIDI 1";

    // A Quenby device whose IDs carry none of the product quirks (an extra
    // message after identification, a blanking pass, reopening the ports), so
    // that figures show the plain protocol.
    static EmulatedDeviceConfig plainConfig();

    // Plugs a device made from `config` into fresh cables.
    explicit EmulatedDeviceLink (const EmulatedDeviceConfig& config);

    // A closed host-side device for the emulator's port pair, as the scan
    // would make it; it talks through `ports` and must not outlive this link.
    std::unique_ptr<MidiTargetDevice> makeTarget();

    VirtualMidiPorts cables;
    ByteCountingMidiPorts ports;
    EmulatedDevice device;
    ProductInfo product;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmulatedDeviceLink)
};
