/*
 * Turns a device's error report into a user message. The constructor picks a printf-style text by
 * error code, formats it once with the refused command in hex, and stores it. what() then returns
 * that stored string without allocating. An unknown code has no text and gives an empty message.
 */
#include "device/CommTargetException.h"
#include "device/DeviceProtocol.h"

namespace
{
const char* getMessageFormat (uint8_t command, int32_t errorCode)
{
    switch (errorCode)
    {
    // Code 0 alone depends on the command: for the prepare command it also points the user at
    // update mode.
    case 0:
        // Prepare is the first command after the device was asked to enter
        // its update mode; a device that does not know it is most likely still
        // running its normal firmware.
        return command == DeviceProtocol::prepareCommand
                   ? "Command 0x%X is not implemented by the device. Please ensure that the device is in "
                     "update mode before starting the update"
                   : "Command 0x%X is not implemented by the device";
    case 1:
        return "Command 0x%X specified an invalid Parameter ID for the device";
    case 2:
        return "Command 0x%X specified an invalid Effect Type ID for the device";
    case 3:
        return "Command 0x%X specified an invalid Modifier Group ID for the device";
    case 4:
        return "Command 0x%X specified an invalid Section ID for the device";
    case 5:
        return "Command 0x%X specified an out-of-range index for the device";
    case 6:
        return "Command 0x%X specified an invalid bank for the device";
    case 7:
        return "Command 0x%X contained corrupt data";
    case 8:
        return "Request command 0x%X specified an invalid size parameter";
    case 9:
        return "Receive command 0x%X specified an invalid size parameter";
    case 10:
        return "Command 0x%X caused a buffer overrun on the device";
    case 11:
        return "The device could not execute command 0x%X in its current mode";
    case 12:
        return "Command 0x%X failed";
    case 13:
        return "Command 0x%X contained invalid data";
    default:
        return nullptr;
    }
}
} // namespace

CommTargetException::CommTargetException (uint8_t refusedCommand, int32_t deviceErrorCode)
    : command (refusedCommand)
    , errorCode (deviceErrorCode)
    , message (formatMessage (refusedCommand, deviceErrorCode))
{
}

CommTargetException::~CommTargetException() = default;

const char* CommTargetException::what() const noexcept
{
    return message.toRawUTF8();
}

juce::String CommTargetException::formatMessage (uint8_t command, int32_t errorCode)
{
    const char* format = getMessageFormat (command, errorCode);

    // Without a text there is nothing to format, and the stored message stays empty.
    if (format == nullptr)
        return {};

    // %X is uppercase hex with no padding. Command 0x7A with code 12 gives "Command 0x7A failed",
    // and command 0x08 with code 7 gives "Command 0x8 contained corrupt data".
    return juce::String::formatted (format, static_cast<int> (command));
}
