/*
 * Gives the exception for a requested stop a fixed message for the user.
 */
#include "device/UpdateStoppedException.h"

UpdateStoppedException::~UpdateStoppedException() = default;

const char* UpdateStoppedException::what() const noexcept
{
    return "The update was stopped before it finished; the device waits in its update mode for a new update";
}
