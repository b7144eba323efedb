#pragma once

#include "catalogue/ProductInfo.h"

#include <cstdint>

// The device protocol over SysEx, declared once for the host, the emulated
// device, the error texts and the benchmarks: manufacturer IDs, command and
// reply codes, the error codes that either side treats on their own, the time
// limits of the exchanges, and what a few products need beyond the rest.
namespace DeviceProtocol
{
// Quenby uses the short manufacturer form, Strella the long one.
constexpr uint16_t quenbyManufacturerId = 0x007D;
constexpr uint16_t strellaManufacturerId = 0x7E2A;

// Command and reply codes.
constexpr uint8_t identifyCommand = 0x01;
constexpr uint8_t identifyReply = 0x02;
constexpr uint8_t readVersionCommand = 0x08;
constexpr uint8_t versionReply = 0x09;
constexpr uint8_t enterUpdateModeCommand = 0x71;
constexpr uint8_t memoryMapCommand = 0x78;
constexpr uint8_t memoryMapReply = 0x79;
constexpr uint8_t writeCommand = 0x7A;
constexpr uint8_t prepareCommand = 0x7B;
constexpr uint8_t acknowledgement = 0x7E;
constexpr uint8_t errorReport = 0x7F;

// Error codes of the error report.
constexpr uint8_t notImplementedError = 0;
constexpr uint8_t outOfRangeError = 5;
constexpr uint8_t corruptDataError = 7;
constexpr uint8_t invalidSizeError = 9;
constexpr uint8_t wrongModeError = 11;
// The device asks for the same write again.
constexpr uint8_t writeFailedError = 12;

// Time limits of the exchanges, in milliseconds.
constexpr int identifyTimeoutMs = 500;
constexpr int extraMessageTimeoutMs = 500;
constexpr int readVersionTimeoutMs = 1000;
constexpr int enterUpdateModeTimeoutMs = 8000;
constexpr int prepareTimeoutMs = 1000;
constexpr int memoryMapTimeoutMs = 1000;
constexpr int writeTimeoutMs = 8000;

// What some products do differently.
enum class Quirk
{
    // Sends one more message after its identification reply, which must be
    // read and dropped before the next command.
    extraMessageAfterIdentification,
    // Its ports must be opened anew once it has switched to its update mode.
    reopenPortsAfterUpdateMode,
    // Wants the four blocks at 0x8000, 0x6000, 0x4000 and 0 blanked, each
    // after a prepare, before the image is written (when its memory map
    // starts a region at 0).
    blankingPassBeforeWriting
};

// One product that has a quirk.
struct QuirkEntry
{
    BrandCode brand;
    uint8_t familyId;
    int32_t productId;
    Quirk quirk;
};

// Every quirk of every product, the one place they are named.
constexpr QuirkEntry quirkTable[] = {
    {BrandCode::Quenby, 0x33, 2, Quirk::extraMessageAfterIdentification},
    {BrandCode::Strella, 0x48, 4, Quirk::reopenPortsAfterUpdateMode},
    {BrandCode::Quenby, 0x33, 1, Quirk::blankingPassBeforeWriting},
};

// True when quirkTable gives product (by brand, family and product ID) the
// quirk.
bool hasQuirk (const ProductInfo& product, Quirk quirk) noexcept;
} // namespace DeviceProtocol
