/*
 * Gives each SysEx error type a fixed, readable description.
 */
#include "device/SysexException.h"

namespace kvt
{

SysexException::SysexException (SysexErrorType errorType) noexcept
    : type (errorType)
{
}

const char* SysexException::getDescription() const noexcept
{
    switch (type)
    {
    case SysexErrorType::Incomplete:
        return "MIDI SysEx message is incomplete";
    case SysexErrorType::Corrupt:
        return "MIDI SysEx message is corrupt";
    case SysexErrorType::InvalidHeader:
        return "MIDI SysEx message contains an invalid header";
    case SysexErrorType::SystemError:
        return "The system reported an error in a SysEx message";
    }

    // Reached only when the stored type holds a value outside the four named ones, as after a
    // cast.
    return "MIDI SysEx exception";
}

} // namespace kvt
