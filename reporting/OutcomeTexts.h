#pragma once

// The texts that tell the user how an update run ended, and the warning shown
// before one starts: every front end shows the same words for the same
// outcome, and scripts that match them see the wizard's wording.
namespace OutcomeTexts
{
inline constexpr const char* updateFailed = "A failure occurred while updating the device's firmware";
inline constexpr const char* updateSucceeded = "The update completed successfully";
inline constexpr const char* noDevicesFound = "No supported devices were detected";
inline constexpr const char* noUpdatesFound = "Your device's firmware is already up to date";
inline constexpr const char* unableToConnect = "A server connection could not be established";
inline constexpr const char* invalidTargetsFile = "The downloaded targets file is corrupt or invalid";
inline constexpr const char* updateCancelled = "The update process was aborted";
inline constexpr const char* readyToUse = "Your device is now ready to use";
inline constexpr const char* settingsWarning = "WARNING: All user presets and settings may be erased!";
} // namespace OutcomeTexts
