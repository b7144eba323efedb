#pragma once

#include <cstdint>

namespace kvt
{

// Root interface of the MIDI messages exchanged with a device. The order of
// the virtual operations is relied on by the subclasses; keep it.
class IMidiMessage
{
public:
    // Number of bytes the message exposes through getData().
    virtual uint32_t getDataSize() const = 0;

    // The MIDI status byte of the message.
    virtual uint8_t getStatus() const = 0;

    // Adds `size` bytes from `data` to the message; `data` may be null when `size` is 0.
    virtual void append (const uint8_t* data, uint32_t size) = 0;

    // The first of the getDataSize() bytes of the message.
    virtual const uint8_t* getData() const = 0;

    virtual ~IMidiMessage() = default;
};

} // namespace kvt
