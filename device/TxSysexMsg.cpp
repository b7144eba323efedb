/*
 * Builds an outgoing SysEx frame in one buffer. The constructor writes 0xF0 and the manufacturer
 * bytes. append and the typed appenders add payload through the virtual append, and finish adds
 * 0xF7.
 */
#include "device/TxSysexMsg.h"

namespace kvt
{

namespace
{
constexpr uint8_t startOfSysex = 0xF0;
constexpr uint8_t endOfSysex = 0xF7;
constexpr uint8_t longFormPrefix = 0x00;
} // namespace

TxSysexMsg::TxSysexMsg (uint16_t manufacturerId, bool longForm)
    : headerSize (longForm ? 4 : 2)
{
    buffer.append (startOfSysex);

    if (longForm)
    {
        buffer.append (longFormPrefix);
        // For example, 0x1234 gives F0 00 12 34 in the long form and F0 34 in the short one.
        buffer.append (static_cast<uint8_t> (manufacturerId >> 8));
    }

    buffer.append (static_cast<uint8_t> (manufacturerId & 0xFF));
}

TxSysexMsg::~TxSysexMsg() = default;

uint32_t TxSysexMsg::getDataSize() const
{
    // Counts the header, and the F7 once finished, unlike the received message's payload-only
    // count.
    return buffer.getLength();
}

uint8_t TxSysexMsg::getStatus() const
{
    return startOfSysex;
}

void TxSysexMsg::append (const uint8_t* data, uint32_t size)
{
    buffer.append (data, size);
}

const uint8_t* TxSysexMsg::getData() const
{
    return buffer.getData();
}

bool TxSysexMsg::isComplete() const
{
    return complete;
}

uint32_t TxSysexMsg::getHeaderSize() const
{
    return headerSize;
}

void TxSysexMsg::reserve (uint32_t size)
{
    // Only ever grows the capacity, never shrinks it.
    if (size > buffer.getLength())
        buffer.ensureCapacity (size);
}

void TxSysexMsg::finish()
{
    buffer.append (endOfSysex);
    complete = true;
}

void TxSysexMsg::appendByte (uint8_t value)
{
    append (&value, 1);
}

void TxSysexMsg::appendUInt16 (uint16_t value)
{
    const uint8_t bytes[] = {static_cast<uint8_t> (value >> 8), static_cast<uint8_t> (value)};
    append (bytes, sizeof (bytes));
}

void TxSysexMsg::appendUInt32 (uint32_t value)
{
    const uint8_t bytes[] = {static_cast<uint8_t> (value >> 24), static_cast<uint8_t> (value >> 16),
                             static_cast<uint8_t> (value >> 8), static_cast<uint8_t> (value)};
    append (bytes, sizeof (bytes));
}

} // namespace kvt
