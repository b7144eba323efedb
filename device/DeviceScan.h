#pragma once

#include "catalogue/TargetsInfo.h"
#include "device/MidiPortSystem.h"
#include "device/MidiTargetDevice.h"

#include <functional>
#include <memory>
#include <vector>

// Devices found by a scan, in the order found; each closed and holding its own
// copy of the product it answered to.
using FoundDevices = std::vector<std::unique_ptr<MidiTargetDevice>>;

// Tries every input/output port pair whose names contain a port name the
// catalogue gives for a product, and keeps every device that identifies
// itself. Products without a known brand are not scanned: there is no
// manufacturer ID to address them with. Blocks for the whole scan; an empty
// result means nothing answered.
//
// shouldStop (may be empty) is asked before each port pair is tried: once it
// returns true the scan ends with what it found so far, so that a scan over
// many ports that do not answer ends within one exchange's time limit of a
// Cancel, not after every pair's.
FoundDevices scanForDevices (const TargetsInfo& products, MidiPortSystem& ports,
                             const std::function<bool()>& shouldStop = {});
