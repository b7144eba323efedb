#include "firmware/BinFile.h"

#include "firmware/BinFileException.h"

#include <algorithm>

namespace
{
constexpr int64_t signatureSize = 4;
constexpr int recordHeaderSize = 8;
constexpr const char* scanTruncatedText = "Unexpected end of file encoutered";
constexpr const char* readTruncatedText = "Unexpected end of file encountered";
// The end mark shares its bit pattern with the top address, so no read can
// start there and no next address may reach it.
constexpr uint64_t firstUnaskableAddress = 0xFFFFFFFFu;
// Bytes a record declares beyond this have no device address to go to.
constexpr uint64_t addressSpaceEnd = uint64_t{1} << 32;
} // namespace

BinFile::BinFile (juce::InputStream& imageStream)
    : stream (imageStream)
{
}

void BinFile::scanBlocks()
{
    blocks.clear();
    currentBlock = 0;
    currentAddress = 0;

    if (!seekWithinStream (signatureSize))
        throw BinFileException (scanTruncatedText);

    const auto size = stream.getTotalLength();

    while (stream.getPosition() < size - recordHeaderSize)
    {
        uint8_t header[recordHeaderSize];

        // A stream that stops delivering would otherwise leave the position
        // where it is and index the same empty record for ever.
        if (stream.read (header, recordHeaderSize) != recordHeaderSize)
            throw BinFileException (scanTruncatedText);

        BinFileBlock block;
        block.address = juce::ByteOrder::bigEndianInt (header);
        block.length = juce::ByteOrder::bigEndianInt (header + 4);
        block.dataOffset = stream.getPosition();
        blocks.push_back (block);

        if (!seekWithinStream (block.dataOffset + int64_t{block.length}))
            throw BinFileException (scanTruncatedText);
    }

    if (!blocks.empty())
        selectBlock (0, blocks.front().address);
}

int BinFile::readChunk (int32_t& address, uint8_t* buffer, int maxLength)
{
    jassert (maxLength > 0);

    if (address == endOfData)
        return 0;

    const uint64_t requested = static_cast<uint32_t> (address);

    if (!currentBlockContinuesAt (requested) && !positionAt (requested))
    {
        const auto* next = findLowestBlockAbove (requested);

        if (next == nullptr || next->address >= firstUnaskableAddress)
        {
            address = endOfData;
            return 0;
        }

        selectBlock (static_cast<size_t> (next - blocks.data()), next->address);
        address = static_cast<int32_t> (next->address);
        return 0;
    }

    const auto remaining = std::min (blocks[currentBlock].getEndAddress(), addressSpaceEnd) - currentAddress;
    const auto wanted =
        static_cast<int> (std::min (remaining, static_cast<uint64_t> (std::max (maxLength, 0))));

    if (wanted == 0)
        return 0;

    const auto delivered = stream.read (buffer, wanted);

    if (delivered <= 0)
        throw BinFileException (readTruncatedText);

    currentAddress += static_cast<uint64_t> (delivered);
    address = currentAddress < firstUnaskableAddress
                  ? static_cast<int32_t> (static_cast<uint32_t> (currentAddress))
                  : endOfData;
    return delivered;
}

uint64_t BinFile::countBytesInRange (uint32_t first, uint32_t last) const
{
    if (first > last)
        return 0;

    uint64_t count = 0;

    for (const auto& block : blocks)
    {
        if (block.length == 0)
            continue;

        const uint64_t start = block.address;
        const uint64_t end = block.getEndAddress() - 1;

        if (last >= start && first <= end)
            count += std::min (uint64_t{last}, end) - std::max (uint64_t{first}, start) + 1;
    }

    return count;
}

bool BinFile::isBlank (const uint8_t* buffer, int count)
{
    return count <= 0 || std::all_of (buffer, buffer + count, [] (uint8_t byte) { return byte == 0xFF; });
}

bool BinFile::seekWithinStream (int64_t position)
{
    const auto size = stream.getTotalLength();

    if (size >= 0 && position > size)
        return false;

    return stream.setPosition (position);
}

void BinFile::selectBlock (size_t index, uint64_t deviceAddress)
{
    const auto& block = blocks[index];
    const auto offsetInBlock = static_cast<int64_t> (deviceAddress - block.address);

    if (!seekWithinStream (block.dataOffset + offsetInBlock))
        throw BinFileException (readTruncatedText);

    currentBlock = index;
    currentAddress = deviceAddress;
}

bool BinFile::positionAt (uint64_t deviceAddress)
{
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (blocks[i].contains (deviceAddress))
        {
            selectBlock (i, deviceAddress);
            return true;
        }
    }

    return false;
}

// The lowest start rather than the first in file order: for records in
// ascending order both are the same block, and for an image whose records are
// out of order no block is skipped and its data silently left unwritten.
const BinFileBlock* BinFile::findLowestBlockAbove (uint64_t deviceAddress) const
{
    const BinFileBlock* lowest = nullptr;

    for (const auto& block : blocks)
        if (block.length > 0 && block.address > deviceAddress &&
            (lowest == nullptr || block.address < lowest->address))
            lowest = &block;

    return lowest;
}

bool BinFile::currentBlockContinuesAt (uint64_t deviceAddress) const
{
    return currentBlock < blocks.size() && deviceAddress == currentAddress &&
           blocks[currentBlock].contains (deviceAddress);
}
