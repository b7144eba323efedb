#pragma once

#include "catalogue/ProductInfo.h"
#include "device/DeviceProtocol.h"
#include "emulator/EmulatedFlash.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Who an EmulatedDevice is and how it behaves when nothing goes wrong. Plain
// data, copied into the device at construction; faults are set on the device.
struct EmulatedDeviceConfig
{
    // What the device does with the enter-update-mode command (0x71).
    enum class EnterUpdateBehaviour
    {
        // Acknowledges with 0x7E and switches to update mode in place: it keeps
        // answering its product ID as well, since the host goes on using it.
        Acknowledge,
        // Restarts into update mode without a word: from then on it answers
        // only its update product ID, as a freshly booted loader would.
        RestartSilently,
        // Stays in normal mode and sends an error report with enterUpdateErrorCode.
        Refuse
    };

    // Manufacturer identification: 0x7D in the short form for Quenby, 0x7E2A
    // in the long form for Strella.
    uint16_t manufacturerId = DeviceProtocol::quenbyManufacturerId;
    bool longManufacturerId = false;

    uint8_t familyId = 0x33;
    // Answered in normal mode.
    uint8_t productId = 0x02;
    // Answered in update mode.
    uint8_t updateProductId = 0x12;
    // The ID the device reports and puts in its replies; it also answers 0x7F.
    uint8_t deviceId = 0x10;

    // The two texts of the identification reply: the first is not shown
    // anywhere, the second is the device's name.
    juce::String firstText = "Kestrel";
    juce::String deviceName = "Emulated Device";

    // The two bytes of the version reply (0x01 0x23 reads as version 1.23).
    uint8_t versionHigh = 0x01;
    uint8_t versionLow = 0x23;

    // A device powered up in its loader answers only its update product ID.
    bool startsInUpdateMode = false;

    EnterUpdateBehaviour enterUpdateBehaviour = EnterUpdateBehaviour::Acknowledge;
    // The code of the error report with EnterUpdateBehaviour::Refuse.
    uint8_t enterUpdateErrorCode = 11;

    // Largest data length of one write command. 0 refuses every write.
    uint16_t blockSize = 256;

    // Where writes may go; at most 255, since the memory map counts them in a byte.
    std::vector<EmulatedFlash::Region> writableRegions{{0x0000, 0x10000}};

    // A write that starts in a region but runs past its end is refused with
    // error code 5 unless this is set; then the bytes inside the region are
    // written, the rest dropped, and the write acknowledged.
    bool clipWritesAtRegionEnd = false;

    // The flash content at power-up; empty for EmulatedFlash::oldFirmwarePattern.
    EmulatedFlash::ContentFunction initialFlashContent;

    // A Quenby device (short manufacturer form 0x7D) with the given IDs.
    static EmulatedDeviceConfig quenby (uint8_t familyId, uint8_t productId, uint8_t updateProductId);

    // A Strella device (long manufacturer form 0x7E2A) with the given IDs.
    static EmulatedDeviceConfig strella (uint8_t familyId, uint8_t productId, uint8_t updateProductId);

    // The catalogue product this device answers to, listed under one MIDI
    // port name, as a targets file would describe it.
    ProductInfo toProduct (const juce::String& portName) const;
};
