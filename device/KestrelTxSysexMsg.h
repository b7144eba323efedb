#pragma once

#include "device/KestrelHeader.h"
#include "device/TxSysexMsg.h"

#include <cstdint>

namespace kvt
{

// An outgoing command of the device protocol: the plain frame plus device,
// family, product and command bytes, a 7-bit packed payload and a checksum.
//
// The payload travels in groups of up to seven bytes, each preceded by a
// leading byte whose bits 6..0 carry bit 7 of the group's first..seventh byte.
// Grouping runs across append() calls, so the way a payload is split into
// appends never changes the frame.
class KestrelTxSysexMsg : public TxSysexMsg
{
public:
    // Starts a frame addressed by `header` carrying `command`.
    KestrelTxSysexMsg (const KestrelHeader& header, uint8_t command);

    // Packs the bytes into the payload. While the header is still being
    // written (construction only) bytes are stored unchanged.
    void append (const uint8_t* data, uint32_t size) override;

    // 6 in the short form, 8 in the long form: up to and including the command.
    uint32_t getHeaderSize() const override;

    // Pre-sizes the buffer generously for a payload of `payloadSize` bytes.
    void reserve (uint32_t payloadSize) override;

    // Appends the checksum (XOR of every byte after 0xF0, masked to 7 bits),
    // then 0xF7, and marks the message complete. Call once.
    void finish() override;

private:
    // Position of the next byte within its group of seven, 0..6.
    int32_t bitIndex = 0;
    // Index in the frame of the current group's leading byte.
    uint32_t leadingBytePosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelTxSysexMsg)
};

} // namespace kvt
