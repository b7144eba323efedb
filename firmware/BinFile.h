#pragma once

#include "firmware/BinFileBlock.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Reads a firmware image: the signature 00 5C 00 05, then records of a
// big-endian 32-bit device address, a 32-bit length and that many data bytes.
// The reader indexes the records once and afterwards hands out the data in
// chunks by device address; it keeps nothing of the image but that index.
//
// A record whose declared length runs past the end of the file is refused by
// the scan. An in-memory stream clamps a seek beyond its end and reports
// success, so the seek past a record's data counts as failed whenever its
// target lies beyond the stream's total length; otherwise a truncated image
// would be indexed, and part of it written to a device, before the missing
// bytes were noticed. For a stream that stops delivering inside a block all
// the same, a read that yields no byte raises rather than leave the caller
// asking for the same address forever.
//
// Device addresses travel as signed 32-bit values whose bit pattern is the
// unsigned address, and -1 marks the end of the data. Address sums are taken
// in 64 bits: a chunk whose next address would be 0xFFFFFFFF or beyond ends
// the data (-1) instead of wrapping round to 0 and starting the image again,
// and bytes a record declares past 0xFFFFFFFF are neither read nor counted.
class BinFile
{
public:
    // The address readChunk reports when the image holds no more data.
    static constexpr int32_t endOfData = -1;

    // Borrows the stream over the whole image file; it must outlive the reader.
    // Nothing is read until scanBlocks.
    explicit BinFile (juce::InputStream& imageStream);

    // Indexes every record of the image and stands the reader at the first one.
    // Call once, before anything else. The signature is not checked here.
    // Raises BinFileException when a record runs past the end of the file.
    void scanBlocks();

    // Copies up to maxLength image bytes belonging at address and onwards into
    // buffer, never past the end of the block the address lies in, and returns
    // their count. On return address holds the next address to ask for: after
    // a count of 0, the start of the next block when address lay outside every
    // block, or endOfData when no data lies at or after it. A read at the
    // address the previous one left off continues without seeking.
    // Raises BinFileException when the stream fails to deliver a block's bytes.
    int readChunk (int32_t& address, uint8_t* buffer, int maxLength);

    // The number of image bytes whose addresses lie in first ... last
    // inclusive; 0 when first is above last. 64-bit so that the sum over
    // overlapping blocks or the whole address space cannot overflow.
    uint64_t countBytesInRange (uint32_t first, uint32_t last) const;

    // True when each of the count bytes is 0xFF, and for a count of 0.
    static bool isBlank (const uint8_t* buffer, int count);

private:
    bool seekWithinStream (int64_t position);
    void selectBlock (size_t index, uint64_t deviceAddress);
    bool positionAt (uint64_t deviceAddress);
    const BinFileBlock* findLowestBlockAbove (uint64_t deviceAddress) const;
    bool currentBlockContinuesAt (uint64_t deviceAddress) const;

    juce::InputStream& stream;
    std::vector<BinFileBlock> blocks;
    size_t currentBlock = 0;
    // 64-bit: after the last byte of a block that ends at 0xFFFFFFFF the
    // stream stands at device address 0x100000000.
    uint64_t currentAddress = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BinFile)
};
