#pragma once

#include "device/CommException.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// The device answered a command with an error report: `command` is the command
// it refused, `errorCode` the reason it gave.
class CommTargetException : public CommException
{
public:
    // Builds the message text at once, so what() never allocates and copies
    // share the text.
    CommTargetException (uint8_t command, int32_t errorCode);

    ~CommTargetException() override;

    // The text of the error code with the command in hexadecimal, as UTF-8;
    // empty for an unknown code. Valid while this exception lives.
    const char* what() const noexcept override;

    uint8_t getCommand() const noexcept { return command; }

    int32_t getErrorCode() const noexcept { return errorCode; }

private:
    static juce::String formatMessage (uint8_t command, int32_t errorCode);

    uint8_t command;
    int32_t errorCode;
    juce::String message;
};
