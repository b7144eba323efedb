/*
 * Builds an emulated device and its catalogue product on fresh virtual cables, and makes host-side
 * targets that reach it through the byte-counting ports.
 */
#include "bench/EmulatedDeviceLink.h"

EmulatedDeviceConfig EmulatedDeviceLink::plainConfig()
{
    return EmulatedDeviceConfig::quenby (0x21, 0x05, 0x15);
}

// The byte counters take a reference to the cables, so the cables must be declared and built
// before them.
EmulatedDeviceLink::EmulatedDeviceLink (const EmulatedDeviceConfig& config)
    : ports (cables)
    , device (config)
    , product (config.toProduct (portName))
{
    device.plugInto (cables, portName);
}

std::unique_ptr<MidiTargetDevice> EmulatedDeviceLink::makeTarget()
{
    auto target = std::make_unique<MidiTargetDevice> (product, ports);
    target->setPortIndexes (ports.getInputNames().indexOf (portName),
                            ports.getOutputNames().indexOf (portName));
    return target;
}
