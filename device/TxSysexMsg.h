#pragma once

#include "device/ByteBuffer.h"
#include "device/ISysexMessage.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kvt
{

// An outgoing SysEx message in plain framing: 0xF0, the manufacturer
// identification, the bytes appended, then 0xF7 on finish(). The frame is
// ready to send once isComplete() is true and may be sent any number of times.
class TxSysexMsg : public ISysexMessage
{
public:
    // Starts the frame: 0xF0, then in the long form 0x00 and the high and low
    // byte of `manufacturerId`, in the short form only its low byte.
    TxSysexMsg (uint16_t manufacturerId, bool longForm);

    // Number of bytes in the frame so far.
    uint32_t getDataSize() const override;

    // Always 0xF0.
    uint8_t getStatus() const override;

    // Appends the bytes to the frame unchanged.
    void append (const uint8_t* data, uint32_t size) override;

    // The frame, starting with its 0xF0.
    const uint8_t* getData() const override;

    ~TxSysexMsg() override;

    // True once finish() has run.
    bool isComplete() const override;

    // 2 in the short form, 4 in the long form: 0xF0 and the manufacturer bytes.
    virtual uint32_t getHeaderSize() const;

    // Pre-sizes the buffer for a frame of `size` bytes in all; never changes
    // the bytes produced.
    virtual void reserve (uint32_t size);

    // Closes the frame with 0xF7 and marks the message complete. Call once.
    virtual void finish();

    // Appends one byte through append(), so a subclass encodes it.
    void appendByte (uint8_t value);

    // Appends two bytes, high byte first, through append().
    void appendUInt16 (uint16_t value);

    // Appends four bytes, high byte first, through append().
    void appendUInt32 (uint32_t value);

protected:
    // The frame under construction, for subclasses that encode their payload.
    ByteBuffer& getBuffer() noexcept { return buffer; }
    const ByteBuffer& getBuffer() const noexcept { return buffer; }

private:
    ByteBuffer buffer;
    uint32_t headerSize;
    bool complete = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TxSysexMsg)
};

} // namespace kvt
