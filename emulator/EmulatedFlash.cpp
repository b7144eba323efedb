/*
 * Keeps one byte vector per region, in the same order and at the same index as the regions, so
 * every access finds a region index first and then an offset from that region's start. The
 * constructor checks the layout on a sorted copy and fills each region from the content function.
 * After that, eraseAll and program change bytes only in place and never change sizes. read gathers
 * byte by byte across adjacent regions, while program needs a single region to hold the whole
 * range. describeDifferencesFrom rebuilds what each region should hold from the image records and
 * counts the bytes that differ.
 */
#include "emulator/EmulatedFlash.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace
{
constexpr uint8_t erasedByte = 0xFF;
// One past the highest 32-bit address. Region ends are computed in 64 bits, so a region ending
// exactly at 0xFFFFFFFF gives this value instead of wrapping to 0.
constexpr uint64_t addressSpaceEnd = uint64_t (1) << 32;
constexpr uint8_t imageSignature[] = {0x00, 0x5C, 0x00, 0x05};
// Each record header is a 32-bit big-endian address followed by a 32-bit big-endian length.
constexpr size_t recordHeaderSize = 8;

uint64_t endOf (const EmulatedFlash::Region& region)
{
    // Widened to 64 bits: start 0xFFFFFF00 with length 0x100 gives 0x100000000, which uint32_t
    // would wrap to 0.
    return uint64_t (region.start) + region.length;
}

uint32_t readBigEndian32 (const uint8_t* bytes)
{
    return (uint32_t (bytes[0]) << 24) | (uint32_t (bytes[1]) << 16) | (uint32_t (bytes[2]) << 8) |
           uint32_t (bytes[3]);
}

juce::String hex (uint64_t value, int digits)
{
    // Example: hex (0xab, 2) gives "0xAB". paddedLeft only adds zeros, so a longer value is not
    // cut.
    return "0x" + juce::String::toHexString ((juce::int64)value).toUpperCase().paddedLeft ('0', digits);
}

// One data record of an image file, clipped to the bytes the file really holds.
struct ImageRecord
{
    uint32_t address;
    const uint8_t* data;
    uint32_t length;
};

// Reads the records the way the updater's reader indexes them: a record
// starts only where more than its 8 header bytes remain.
std::vector<ImageRecord> recordsOf (const juce::MemoryBlock& imageFile)
{
    std::vector<ImageRecord> records;
    const auto* bytes = static_cast<const uint8_t*> (imageFile.getData());
    const auto size = imageFile.getSize();
    size_t position = sizeof (imageSignature);

    // size > 8 is tested first so that size - 8 cannot wrap for a short file. A file of exactly
    // the signature plus 8 bytes gives no record, since position 4 is not below 4.
    while (size > recordHeaderSize && position < size - recordHeaderSize)
    {
        const auto address = readBigEndian32 (bytes + position);
        const auto declaredLength = readBigEndian32 (bytes + position + 4);
        position += recordHeaderSize;
        // A record whose declared length runs past the file keeps only the bytes present: length
        // 100 with 40 bytes left gives 40, and the check below then ends the scan.
        const auto available = (uint32_t)std::min<uint64_t> (declaredLength, size - position);
        records.push_back ({address, bytes + position, available});

        if (uint64_t (declaredLength) > size - position)
            break;

        position += declaredLength;
    }

    return records;
}
} // namespace

EmulatedFlash::EmulatedFlash (std::vector<Region> regionsToUse, const ContentFunction& initialContent)
    : regions (std::move (regionsToUse))
{
    // Sorting a copy keeps `regions` in the caller's order, which the indices from the find
    // methods and the order of `contents` follow. Once sorted, overlap only needs checking between
    // neighbours.
    auto sorted = regions;
    std::sort (sorted.begin(), sorted.end(),
               [] (const Region& a, const Region& b) { return a.start < b.start; });

    for (size_t i = 0; i < sorted.size(); ++i)
    {
        if (endOf (sorted[i]) > addressSpaceEnd)
            throw std::invalid_argument ("flash region runs past the end of the address space");

        if (i + 1 < sorted.size() && endOf (sorted[i]) > sorted[i + 1].start)
            throw std::invalid_argument ("flash regions overlap");
    }

    // An empty std::function falls back to the pattern, so every region byte still gets a starting
    // value.
    const auto contentAt = initialContent ? initialContent : ContentFunction (oldFirmwarePattern);

    for (const auto& region : regions)
    {
        Bytes content (region.length);

        // region.start + offset stays below 2^32 here, because the checks above reject any region
        // ending past the address space.
        for (uint32_t offset = 0; offset < region.length; ++offset)
            content[offset] = contentAt (region.start + offset);

        contents.push_back (std::move (content));
    }
}

// Values run from 0 to 250, so no byte equals 0xFF; address 256 gives 5.
uint8_t EmulatedFlash::oldFirmwarePattern (uint32_t address) noexcept
{
    // 251 is prime, so the pattern does not repeat on block boundaries.
    return static_cast<uint8_t> (address % 251);
}

int EmulatedFlash::findRegionHolding (uint32_t address, uint32_t length) const noexcept
{
    // Without this, a zero length at the address just past a region would pass the end test below,
    // since address + 0 equals the region's end.
    if (length == 0)
        return -1;

    for (size_t i = 0; i < regions.size(); ++i)
        if (address >= regions[i].start && uint64_t (address) + length <= endOf (regions[i]))
            return (int)i;

    return -1;
}

int EmulatedFlash::findRegionAt (uint32_t address) const noexcept
{
    return findRegionHolding (address, 1);
}

void EmulatedFlash::eraseAll()
{
    for (auto& content : contents)
        std::fill (content.begin(), content.end(), erasedByte);
}

bool EmulatedFlash::program (uint32_t address, const uint8_t* data, uint32_t length)
{
    const auto index = findRegionHolding (address, length);

    if (index < 0)
    {
        // Nothing ever clears this flag once it is set.
        outsideAttempted = true;
        return false;
    }

    auto& content = contents[(size_t)index];
    const auto offset = address - regions[(size_t)index].start;

    for (uint32_t i = 0; i < length; ++i)
        content[offset + i] &= data[i];

    return true;
}

std::optional<EmulatedFlash::Bytes> EmulatedFlash::read (uint32_t address, uint32_t length) const
{
    // This bound keeps address + i from wrapping past 0xFFFFFFFF in the loop below.
    if (uint64_t (address) + length > addressSpaceEnd)
        return std::nullopt;

    Bytes bytes;
    bytes.reserve (length);

    for (uint32_t i = 0; i < length; ++i)
    {
        // The region is looked up per byte, so a range may span adjacent regions as long as no gap
        // lies between them. One byte outside every region discards everything gathered so far.
        const auto index = findRegionAt (address + i);

        if (index < 0)
            return std::nullopt;

        bytes.push_back (contents[(size_t)index][address + i - regions[(size_t)index].start]);
    }

    return bytes;
}

juce::String EmulatedFlash::describeDifferencesFrom (const juce::MemoryBlock& imageFile) const
{
    if (imageFile.getSize() < sizeof (imageSignature) ||
        std::memcmp (imageFile.getData(), imageSignature, sizeof (imageSignature)) != 0)
        return "the image file does not start with the signature 00 5C 00 05";

    const auto records = recordsOf (imageFile);
    juce::StringArray differences;

    for (size_t i = 0; i < regions.size(); ++i)
    {
        const auto& region = regions[i];
        // Bytes that no record covers must read as erased.
        Bytes expected (region.length, erasedByte);

        for (const auto& record : records)
        {
            // Clips the record to the region; when they do not overlap, first >= end and nothing
            // is copied. Where records overlap, later ones overwrite earlier ones.
            const auto first = std::max<uint64_t> (record.address, region.start);
            const auto end = std::min<uint64_t> (uint64_t (record.address) + record.length, endOf (region));

            for (auto address = first; address < end; ++address)
                expected[address - region.start] = record.data[address - record.address];
        }

        const auto& actual = contents[i];
        // actual has the same length as expected, so mismatch reads only within it.
        const auto firstDifference = std::mismatch (expected.begin(), expected.end(), actual.begin());

        if (firstDifference.first == expected.end())
            continue;

        const auto offset = (uint64_t)(firstDifference.first - expected.begin());
        size_t count = 0;

        // A second full pass counts every differing byte, not only those after the first.
        for (size_t offsetInRegion = 0; offsetInRegion < expected.size(); ++offsetInRegion)
            count += expected[offsetInRegion] != actual[offsetInRegion] ? 1 : 0;

        differences.add ("region " + hex (region.start, 8) + ".." + hex (endOf (region) - 1, 8) + ": " +
                         juce::String ((juce::int64)count) + " byte(s) differ, first at " +
                         hex (region.start + offset, 8) + " (expected " + hex (*firstDifference.first, 2) +
                         ", flash " + hex (*firstDifference.second, 2) + ")");
    }

    return differences.joinIntoString ("; ");
}
