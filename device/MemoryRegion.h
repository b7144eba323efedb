#pragma once

#include <cstdint>

// One writable address range of a device, from its memory map.
struct MemoryRegion
{
    uint32_t start = 0;
    uint32_t length = 0;
};
