/*
 * Derives what the device list shows for a device: its display line and the product revisions
 * offered to it. Revisions are ordered by the device's own compareVersions.
 */
#include "device/DeviceMatching.h"

juce::String buildDeviceDisplayName (const TargetDevice& device)
{
    auto text = device.getProduct().name;
    const auto deviceName = device.getDeviceName();

    if (deviceName.isNotEmpty())
        text << " \"" << deviceName << "\"";

    if (device.isWaitingForUpdate())
        text << " (waiting for update)";
    else
        text << " (at version " << device.getFirmwareVersion() << ")";

    return text;
}

const RevisionInfo* findLatestNewerRevision (const TargetDevice& device)
{
    const auto& revisions = device.getProduct().revisions;
    const RevisionInfo* best = nullptr;

    // Only a strictly greater version replaces best, so the earliest of equal versions is kept.
    for (const auto& revision : revisions)
        if (best == nullptr || device.compareVersions (revision.version, best->version) == 1)
            best = &revision;

    // For example, with revisions 1.2 and 1.3 and firmware at 1.3, best is 1.3, which is not
    // newer, so the result is nullptr.
    if (best != nullptr && device.compareVersions (best->version, device.getFirmwareVersion()) == 1)
        return best;

    return nullptr;
}

std::optional<VersionList> buildVersionList (const TargetDevice& device, bool onlyLatestNewer)
{
    if (onlyLatestNewer)
    {
        if (const auto* latest = findLatestNewerRevision (device))
            return VersionList{latest};

        return std::nullopt;
    }

    // The pointers go into the device's product revisions, in catalogue order.
    VersionList all;
    for (const auto& revision : device.getProduct().revisions)
        all.push_back (&revision);

    return all;
}
