#pragma once

#include <cstdint>

// One record of a firmware image as found by the scan: where its data belongs
// on the device and where that data stands in the image stream.
struct BinFileBlock
{
    uint32_t address = 0;
    uint32_t length = 0;
    int64_t dataOffset = 0;

    // One past the device address of the block's last byte. 64-bit, because a
    // record near the top of the address space ends beyond 0xFFFFFFFF.
    uint64_t getEndAddress() const noexcept { return uint64_t{address} + length; }

    // True when the device address lies inside the block's data.
    bool contains (uint64_t deviceAddress) const noexcept
    {
        return deviceAddress >= address && deviceAddress < getEndAddress();
    }
};
