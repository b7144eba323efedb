#pragma once

#include "device/ByteBuffer.h"
#include "device/ISysexMessage.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kvt
{

// An incoming SysEx message in plain framing. It stores the header (0xF0 and
// the manufacturer identification) and the payload; once complete, the readers
// walk the payload from its first byte. Reading never goes past the stored
// bytes, and nothing can be read before the message is complete.
class RxSysexMsg : public ISysexMessage
{
public:
    // An empty message expecting a short-form header.
    RxSysexMsg();

    // Number of payload bytes stored: everything after the header (0 while
    // the header itself is not complete).
    uint32_t getDataSize() const override;

    // Always 0xF0.
    uint8_t getStatus() const override;

    // Stores the bytes unchanged up to a 0xF7, which finishes the message
    // (see finish()) and is not stored; anything after it is ignored, as is
    // anything appended once the message is complete.
    void append (const uint8_t* data, uint32_t size) override;

    // The first payload byte.
    const uint8_t* getData() const override;

    ~RxSysexMsg() override;

    // True once the message has been finished successfully.
    bool isComplete() const override;

    // Copies up to `size` bytes from the read position into `destination`,
    // advancing it. Returns false when the payload ran out first (the bytes
    // copied until then stay consumed) or the message is not complete.
    virtual bool read (uint8_t* destination, uint32_t size);

    // 2 for a short-form header, 4 once a long-form one (byte 1 = 0x00) is seen.
    virtual uint32_t getHeaderSize() const;

    // Marks the message complete and puts the read position at the first
    // payload byte. Throws SysexException Incomplete, leaving the message
    // incomplete, when fewer bytes than a header were stored.
    virtual void finish();

    // The next byte, or 0 when none is left.
    uint8_t readByte();

    // The next two bytes, high byte first, or 0 when fewer are left.
    uint16_t readUInt16();

    // The next four bytes, high byte first, or 0 when fewer are left.
    uint32_t readUInt32();

    // Reads up to and including the next zero byte, or to the end of the
    // payload, and returns the bytes before it, each taken as one 8-bit
    // character. Only the first maxStringLength of them are kept; the rest
    // are consumed and dropped.
    juce::String readString();

    static constexpr uint32_t maxStringLength = 1023;

protected:
    // The stored bytes, for subclasses that decode their input.
    ByteBuffer& getBuffer() noexcept { return buffer; }
    const ByteBuffer& getBuffer() const noexcept { return buffer; }

    // Switches to the long-form header once byte 1 has been stored as 0x00.
    void detectHeaderForm() noexcept;

private:
    uint32_t readPosition = 0;
    uint32_t headerSize = 2;
    ByteBuffer buffer;
    bool complete = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RxSysexMsg)
};

} // namespace kvt
