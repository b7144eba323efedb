#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The flash memory of an emulated device: a set of writable regions and
// nothing else. It behaves like NOR flash: erasing sets every byte to 0xFF,
// programming can only clear bits (new = old AND data), so overlapping or
// repeated writes leave the traces they would leave on a real part.
//
// Not thread-safe: EmulatedDevice guards it with its own lock.
class EmulatedFlash
{
public:
    // One writable address range: `length` bytes from `start`.
    struct Region
    {
        uint32_t start = 0;
        uint32_t length = 0;
    };

    using Bytes = std::vector<uint8_t>;

    // Gives the byte found at an address before anything is written.
    using ContentFunction = std::function<uint8_t (uint32_t address)>;

    // Creates the regions, in the order given, filled by `initialContent` (or
    // by oldFirmwarePattern when it is empty). Throws std::invalid_argument
    // when a region runs past address 0xFFFFFFFF or two regions overlap.
    EmulatedFlash (std::vector<Region> regions, const ContentFunction& initialContent);

    // A stand-in for firmware already on the device: never 0xFF, so that a
    // region nobody wrote stands out from an erased one.
    static uint8_t oldFirmwarePattern (uint32_t address) noexcept;

    // The regions, in the order given at construction.
    const std::vector<Region>& getRegions() const noexcept { return regions; }

    // Index of the region holding every byte of [address, address + length),
    // or -1. A zero length is held by no region.
    int findRegionHolding (uint32_t address, uint32_t length) const noexcept;

    // Index of the region holding the byte at `address`, or -1.
    int findRegionAt (uint32_t address) const noexcept;

    // Sets every byte of every region to 0xFF.
    void eraseAll();

    // Programs `length` bytes at `address` (NOR semantics, see above). False,
    // with nothing changed, unless one region holds the whole range.
    bool program (uint32_t address, const uint8_t* data, uint32_t length);

    // The bytes at [address, address + length), or nothing when any of them
    // lies outside every region.
    std::optional<Bytes> read (uint32_t address, uint32_t length) const;

    // True if a program() call ever asked for a range outside the regions.
    // Such calls change nothing; the flag shows that a caller tried.
    bool wasProgrammingOutsideRegionsAttempted() const noexcept { return outsideAttempted; }

    // Compares the regions with a firmware image file (signature, then
    // address / length / data records, big-endian): every region byte the
    // image gives must hold that value, every other region byte must be
    // erased (0xFF). Image bytes outside the regions are not compared. Returns
    // an empty text when they agree, otherwise a description of the first
    // difference and the number of differing bytes in each region.
    juce::String describeDifferencesFrom (const juce::MemoryBlock& imageFile) const;

private:
    std::vector<Region> regions;
    std::vector<Bytes> contents;
    bool outsideAttempted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmulatedFlash)
};
