/*
 * Accumulates an image in one byte vector, starting with the four signature bytes; each record
 * call appends an address, a length and data, and build returns a copy, so the builder can keep
 * growing after it.
 */
#include "tests/support/FirmwareImageBuilder.h"

FirmwareImageBuilder::FirmwareImageBuilder()
    : bytes{0x00, 0x5C, 0x00, 0x05}
{
}

uint8_t FirmwareImageBuilder::patternByte (uint64_t address)
{
    // Multiplies the address by a fixed constant and keeps the eight bits from bit 13 up, so
    // consecutive addresses give scattered values.
    return static_cast<uint8_t> ((address * 2654435761u) >> 13);
}

FirmwareImageBuilder& FirmwareImageBuilder::record (uint32_t address, uint32_t length)
{
    return truncatedRecord (address, length, length);
}

FirmwareImageBuilder& FirmwareImageBuilder::record (uint32_t address, const std::vector<uint8_t>& data)
{
    appendBigEndian (address);
    appendBigEndian (static_cast<uint32_t> (data.size()));
    bytes.insert (bytes.end(), data.begin(), data.end());
    return *this;
}

FirmwareImageBuilder& FirmwareImageBuilder::truncatedRecord (uint32_t address, uint32_t length,
                                                             uint32_t present)
{
    appendBigEndian (address);
    appendBigEndian (length);

    for (uint32_t i = 0; i < present; ++i)
        bytes.push_back (patternByte (uint64_t{address} + i));

    return *this;
}

FirmwareImageBuilder& FirmwareImageBuilder::raw (const std::vector<uint8_t>& extra)
{
    bytes.insert (bytes.end(), extra.begin(), extra.end());
    return *this;
}

std::vector<uint8_t> FirmwareImageBuilder::build() const
{
    return bytes;
}

juce::MemoryBlock FirmwareImageBuilder::buildMemoryBlock() const
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

void FirmwareImageBuilder::appendBigEndian (uint32_t value)
{
    // Most significant byte first: 0x12345678 becomes 12 34 56 78.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back (static_cast<uint8_t> (value >> shift));
}
