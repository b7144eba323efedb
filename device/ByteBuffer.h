#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// A growable array of bytes with 32-bit sizes. It starts with room for 8 bytes
// and doubles its capacity whenever a write needs more, so a buffer of n bytes
// is reallocated about log2(n / 8) times. It never shrinks its allocation.
class ByteBuffer
{
public:
    // An empty buffer with a capacity of 8 bytes.
    ByteBuffer();

    // Appends one byte, growing the capacity first when it is full.
    void append (uint8_t byte);

    // Appends `size` bytes from `data`; `data` may be null when `size` is 0.
    // Throws std::length_error when the result would not fit in 32 bits.
    void append (const uint8_t* data, uint32_t size);

    // Grows the capacity (by doubling) until it holds at least `size` bytes.
    // The length and the content are unchanged.
    void ensureCapacity (uint32_t size);

    // Drops the last byte; does nothing on an empty buffer.
    void removeLast() noexcept;

    // The byte at `index`, which must be below getLength().
    uint8_t operator[] (uint32_t index) const noexcept;

    // Writable access to the byte at `index`, which must be below getLength().
    uint8_t& operator[] (uint32_t index) noexcept;

    // The first byte. Never null; valid until the next write that grows the buffer.
    const uint8_t* getData() const noexcept { return storage.data(); }

    // Number of bytes written.
    uint32_t getLength() const noexcept { return length; }

    // Number of bytes allocated.
    uint32_t getCapacity() const noexcept { return static_cast<uint32_t> (storage.size()); }

private:
    static constexpr uint32_t initialCapacity = 8;

    // The vector's size is the capacity; bytes from `length` on are unused.
    std::vector<uint8_t> storage;
    uint32_t length = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ByteBuffer)
};
