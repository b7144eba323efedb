#include "device/KestrelTxSysexMsg.h"

#include <limits>
#include <stdexcept>

namespace kvt
{

KestrelTxSysexMsg::KestrelTxSysexMsg (const KestrelHeader& header, uint8_t command)
    : TxSysexMsg (header.manufacturerId, header.longManufacturerId)
{
    appendByte (header.deviceId);
    appendByte (header.familyId);
    appendByte (header.productId);
    appendByte (command);
}

void KestrelTxSysexMsg::append (const uint8_t* data, uint32_t size)
{
    auto& buffer = getBuffer();

    if (buffer.getLength() < getHeaderSize())
    {
        buffer.append (data, size);
        return;
    }

    // Seven payload bytes take eight on the wire. Room for all of them at
    // once spares a reallocation at every doubling of a block-sized write.
    const auto encodedLength = (uint64_t)buffer.getLength() + size + size / 7 + 1;
    if (encodedLength <= std::numeric_limits<uint32_t>::max())
        buffer.ensureCapacity ((uint32_t)encodedLength);

    for (uint32_t i = 0; i < size; ++i)
    {
        const uint8_t byte = data[i];

        if (bitIndex == 0)
        {
            leadingBytePosition = buffer.getLength();
            buffer.append (uint8_t (0x00));
        }

        if ((byte & 0x80) != 0)
            buffer[leadingBytePosition] |= static_cast<uint8_t> (0x40 >> bitIndex);

        buffer.append (static_cast<uint8_t> (byte & 0x7F));
        bitIndex = (bitIndex + 1) % 7;
    }
}

uint32_t KestrelTxSysexMsg::getHeaderSize() const
{
    return TxSysexMsg::getHeaderSize() + 4;
}

void KestrelTxSysexMsg::reserve (uint32_t payloadSize)
{
    // Room for the packed payload with ample slack for header and trailer.
    const uint64_t frameSize = 2 * uint64_t (payloadSize) + (uint64_t (payloadSize) + 6) / 7 + 5;

    if (frameSize > std::numeric_limits<uint32_t>::max())
        throw std::length_error ("SysEx payload too large");

    TxSysexMsg::reserve (static_cast<uint32_t> (frameSize));
}

void KestrelTxSysexMsg::finish()
{
    auto& buffer = getBuffer();
    uint8_t checksum = 0;

    for (uint32_t i = 1; i < buffer.getLength(); ++i)
        checksum ^= buffer[i];

    buffer.append (static_cast<uint8_t> (checksum & 0x7F));
    TxSysexMsg::finish();
}

} // namespace kvt
