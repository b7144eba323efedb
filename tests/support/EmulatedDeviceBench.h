#pragma once

#include "catalogue/ProductInfo.h"
#include "device/MidiTargetDevice.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/VirtualMidiPorts.h"

#include <memory>

// One emulated device on its own pair of virtual cables, the catalogue product
// that describes it, and the host's MidiTargetDevice for that pair.
class EmulatedDeviceBench
{
public:
    static constexpr const char* portName = "Emulated MIDI 1";

    explicit EmulatedDeviceBench (const EmulatedDeviceConfig& config);
    ~EmulatedDeviceBench();

    // A host-side device for the emulator's port pair, as the scan would make it.
    std::unique_ptr<MidiTargetDevice> makeTarget();

    // A host-side device that has been through identification successfully.
    std::unique_ptr<MidiTargetDevice> makeIdentifiedTarget();

    VirtualMidiPorts ports;
    EmulatedDevice device;
    ProductInfo product;
};
