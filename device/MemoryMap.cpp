/*
 * Parses a memory map reply into a block size and regions, checking that the payload holds every
 * field the region count promises before reading any region.
 */
#include "device/MemoryMap.h"

#include "device/CommHostException.h"

MemoryMap MemoryMap::fromReply (kvt::KestrelRxSysexMsg& reply)
{
    const auto invalid = [] { return CommHostException (CommHostErrorKind::UnexpectedMessage); };

    constexpr uint32_t fixedFields = 1 + 2 + 1;
    constexpr uint32_t regionFields = 4 + 4;

    if (reply.getDataSize() < fixedFields)
        throw invalid();

    MemoryMap map;
    reply.readByte();
    map.blockSize = reply.readUInt16();
    const auto regionCount = reply.readByte();

    // Two regions need 4 + 2 * 8 = 20 payload bytes.
    if (map.blockSize == 0 || reply.getDataSize() < fixedFields + regionCount * regionFields)
        throw invalid();

    for (int i = 0; i < regionCount; ++i)
    {
        MemoryRegion region;
        region.start = reply.readUInt32();
        region.length = reply.readUInt32();

        // Summed in 64 bits so that the end cannot wrap, e.g. 0x7FFFFFF0 + 0x20 gives 0x80000010
        // and is rejected.
        if ((uint64_t)region.start + region.length > addressLimit)
            throw invalid();

        map.regions.push_back (region);
    }

    return map;
}
