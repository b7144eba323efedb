#pragma once

#include "catalogue/RevisionInfo.h"
#include "device/TargetDevice.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Revisions offered for one device; they point into the device's own product
// copy, so the list is valid while the device lives.
using VersionList = std::vector<const RevisionInfo*>;

// The device's line in the device list: product name, the name the device
// reported (quoted, when it has one), and its version or its update mode.
juce::String buildDeviceDisplayName (const TargetDevice& device);

// The newest of the product's revisions (the earliest of equal ones) when it is
// newer than the device's firmware; nullptr otherwise.
const RevisionInfo* findLatestNewerRevision (const TargetDevice& device);

// With onlyLatestNewer, the single revision findLatestNewerRevision offers, or
// no list at all when there is none (no update). Otherwise every revision of
// the product in catalogue order, which may be an empty list.
std::optional<VersionList> buildVersionList (const TargetDevice& device, bool onlyLatestNewer);
