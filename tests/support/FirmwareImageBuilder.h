#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Builds firmware image files for tests: the signature 00 5C 00 05, then
// records of a big-endian 32-bit address, a 32-bit length and the data, in the
// order they are added.
class FirmwareImageBuilder
{
public:
    FirmwareImageBuilder();

    // A data byte that depends on its device address, so that a byte handed
    // out or written at the wrong address shows. Neighbouring addresses never
    // both get 0xFF, so pattern data never forms a run of blank bytes.
    static uint8_t patternByte (uint64_t address);

    // Appends a complete record of `length` bytes filled with patternByte of
    // each address.
    FirmwareImageBuilder& record (uint32_t address, uint32_t length);

    // Appends a complete record holding exactly `data`.
    FirmwareImageBuilder& record (uint32_t address, const std::vector<uint8_t>& data);

    // Appends a record that declares `length` pattern bytes of which only the
    // first `present` are in the file.
    FirmwareImageBuilder& truncatedRecord (uint32_t address, uint32_t length, uint32_t present);

    // Appends bytes as they are, outside any record.
    FirmwareImageBuilder& raw (const std::vector<uint8_t>& extra);

    // The image file built so far.
    std::vector<uint8_t> build() const;

    // The image file built so far, as the downloader hands it over.
    juce::MemoryBlock buildMemoryBlock() const;

private:
    void appendBigEndian (uint32_t value);

    std::vector<uint8_t> bytes;
};
