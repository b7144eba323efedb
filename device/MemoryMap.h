#pragma once

#include "device/KestrelRxSysexMsg.h"
#include "device/MemoryRegion.h"

#include <vector>

// What a device tells about its memory before an update: the largest chunk one
// write command may carry and the regions that may be written, in its order.
struct MemoryMap
{
    uint16_t blockSize = 0;
    std::vector<MemoryRegion> regions;

    // Reads a memory map reply: one ignored byte, the block size (u16), the
    // region count (one byte) and that many start/length pairs (u32 each).
    // Throws CommHostException UnexpectedMessage for a reply that is shorter
    // than it says, a block size of 0, or a region reaching 0x80000000 or
    // beyond: such a map cannot be followed without writing wrong data.
    static MemoryMap fromReply (kvt::KestrelRxSysexMsg& reply);

    // The highest address a region may reach.
    static constexpr uint32_t addressLimit = 0x80000000u;
};
