#pragma once

#include "device/RxSysexMsg.h"

#include <cstdint>

namespace kvt
{

// An incoming reply of the device protocol. Bytes are decoded one at a time as
// they are appended: the header (through the command byte) is stored as is,
// the 7-bit packed payload is unpacked, and at 0xF7 the checksum is verified
// and removed. Replies may arrive in several chunks.
class KestrelRxSysexMsg : public RxSysexMsg
{
public:
    // An empty reply, waiting for its first byte (0xF0).
    KestrelRxSysexMsg();

    // Decodes the bytes. At 0xF7 after a complete header the message is
    // verified and finished; anything after it is ignored, as is anything
    // appended once the message is complete. Throws SysexException Corrupt
    // on a wrong checksum and Incomplete when too few bytes were stored; the
    // message then stays incomplete. A 0xF7 inside the header is stored as a
    // header byte, which leaves the message incomplete.
    void append (const uint8_t* data, uint32_t size) override;

    // 6 in the short form, 8 in the long form: up to and including the command.
    uint32_t getHeaderSize() const override;

    // The command byte. Throws SysexException InvalidHeader when fewer bytes
    // than a header have been received.
    uint8_t getCommand() const;

private:
    void decode (uint8_t byte);

    bool headerComplete = false;
    // Position within the current packed group: 0 is the leading byte, 1..7 the data bytes.
    int32_t groupPosition = 0;
    // The current group's leading byte, shifted left once per data byte so
    // that its bit 7 is always the top bit of the next data byte.
    uint8_t carry = 0;
    // XOR of every byte fed, 0xF0 and 0xF7 included; 0xF0 ^ 0xF7 when intact.
    uint8_t runningXor = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelRxSysexMsg)
};

} // namespace kvt
