#pragma once

#include "device/MidiException.h"

#include <cstdint>

namespace kvt
{

// Why a SysEx message was rejected.
enum class SysexErrorType : int32_t
{
    Incomplete = 0,
    Corrupt = 1,
    InvalidHeader = 2,
    // Reserved for failures reported by the MIDI system itself.
    SystemError = 3
};

// A malformed SysEx message. what() is the standard exception's; the text of
// the failure comes from getDescription().
class SysexException : public MidiException
{
public:
    explicit SysexException (SysexErrorType type) noexcept;

    // The kind of failure given at construction.
    SysexErrorType getType() const noexcept { return type; }

    // A fixed text for the type ("MIDI SysEx exception" for a type outside the enum).
    virtual const char* getDescription() const noexcept;

private:
    SysexErrorType type;
};

} // namespace kvt
