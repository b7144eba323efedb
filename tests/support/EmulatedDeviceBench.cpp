/*
 * Plugs an emulated device into virtual ports under portName for the bench's lifetime and builds
 * host-side targets bound to that port pair, optionally already identified.
 */
#include "tests/support/EmulatedDeviceBench.h"

#include <gtest/gtest.h>

EmulatedDeviceBench::EmulatedDeviceBench (const EmulatedDeviceConfig& config)
    : device (config)
    , product (config.toProduct (portName))
{
    device.plugInto (ports, portName);
}

EmulatedDeviceBench::~EmulatedDeviceBench()
{
    device.detach();
}

std::unique_ptr<MidiTargetDevice> EmulatedDeviceBench::makeTarget()
{
    auto target = std::make_unique<MidiTargetDevice> (product, ports);
    target->setPortIndexes (ports.getInputNames().indexOf (portName),
                            ports.getOutputNames().indexOf (portName));
    return target;
}

std::unique_ptr<MidiTargetDevice> EmulatedDeviceBench::makeIdentifiedTarget()
{
    auto target = makeTarget();
    EXPECT_TRUE (target->identify());
    // Clearing the log leaves a test only the traffic that follows identification.
    device.clearLog();
    return target;
}
