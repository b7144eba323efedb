/*
 * Keeps a byte array whose vector size is the capacity and whose length is the used prefix.
 * Appends grow the capacity by doubling through ensureCapacity, and every size stays within 32
 * bits.
 */
#include "device/ByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

ByteBuffer::ByteBuffer()
    : storage (initialCapacity)
{
}

void ByteBuffer::append (uint8_t byte)
{
    if (length == storage.size())
    {
        // At the 32-bit maximum, length + 1 would wrap to 0.
        if (length == std::numeric_limits<uint32_t>::max())
            throw std::length_error ("ByteBuffer would exceed 32-bit size");

        ensureCapacity (length + 1);
    }

    storage[length++] = byte;
}

void ByteBuffer::append (const uint8_t* data, uint32_t size)
{
    if (size == 0)
        return;

    // The sum is taken in 64 bits so it cannot wrap before the check.
    const uint64_t required = uint64_t (length) + size;

    if (required > std::numeric_limits<uint32_t>::max())
        throw std::length_error ("ByteBuffer would exceed 32-bit size");

    ensureCapacity (static_cast<uint32_t> (required));
    std::memcpy (storage.data() + length, data, size);
    length = static_cast<uint32_t> (required);
}

void ByteBuffer::ensureCapacity (uint32_t size)
{
    uint64_t capacity = storage.size();

    if (size <= capacity)
        return;

    // The capacity starts at 8 and never shrinks, so it is never 0 here. For example, capacity 8
    // and size 20 go 16, then 32.
    while (capacity < size)
        capacity *= 2;

    // Doubling past 4 GiB would leave the 32-bit range; the last step is
    // clamped so that any size that fits in 32 bits can still be reached.
    storage.resize (
        static_cast<size_t> (std::min<uint64_t> (capacity, std::numeric_limits<uint32_t>::max())));
}

void ByteBuffer::removeLast() noexcept
{
    // Only the length drops; the storage keeps its size.
    if (length > 0)
        --length;
}

uint8_t ByteBuffer::operator[] (uint32_t index) const noexcept
{
    jassert (index < length);
    return storage[index];
}

uint8_t& ByteBuffer::operator[] (uint32_t index) noexcept
{
    jassert (index < length);
    return storage[index];
}
