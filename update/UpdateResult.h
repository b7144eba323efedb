#pragma once

// How a run of the update wizard ended; the results page shows one of these.
enum class UpdateResult
{
    updateFailed = 0,
    updateSucceeded = 1,
    noDevicesFound = 2,
    noUpdatesFound = 3,
    unableToConnect = 4,
    invalidTargetsFile = 5,
    updateCancelled = 6
};
