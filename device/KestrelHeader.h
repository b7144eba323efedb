#pragma once

#include <cstdint>

// Addressing of a device-protocol message, everything before its command byte.
// In the long form the manufacturer is sent as 0x00 and then its 16 bits, high
// byte first; in the short form only its low byte is sent.
struct KestrelHeader
{
    uint16_t manufacturerId = 0;
    bool longManufacturerId = false;
    uint8_t deviceId = 0;
    uint8_t familyId = 0;
    uint8_t productId = 0;
};
