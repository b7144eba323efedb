#pragma once

// The exit statuses of tarnfield-cli, one per outcome, so that scripts can
// tell a device that is already up to date from one that failed.
namespace CliExitStatus
{
constexpr int success = 0;
constexpr int updateFailed = 1;
constexpr int usageError = 2;
constexpr int noDevicesFound = 3;
constexpr int noUpdateAvailable = 4;
constexpr int invalidTargetsFile = 5;
constexpr int noConnection = 6;
constexpr int cancelled = 7;
constexpr int outputFailed = 8;
} // namespace CliExitStatus
