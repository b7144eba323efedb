#include "device/KestrelRxSysexMsg.h"

#include "device/SysexException.h"

#include <limits>

namespace kvt
{

namespace
{
constexpr uint8_t endOfSysex = 0xF7;
constexpr uint8_t intactXor = 0xF0 ^ 0xF7;
// Offset of the command byte from the end of the plain header.
constexpr uint32_t commandOffset = 3;
} // namespace

KestrelRxSysexMsg::KestrelRxSysexMsg() = default;

void KestrelRxSysexMsg::append (const uint8_t* data, uint32_t size)
{
    // The decoded bytes are fewer than the received ones: room for those at
    // once spares a reallocation at every doubling.
    const auto mostDecoded = (uint64_t)getBuffer().getLength() + size;
    if (mostDecoded <= std::numeric_limits<uint32_t>::max())
        getBuffer().ensureCapacity ((uint32_t)mostDecoded);

    for (uint32_t i = 0; i < size && !isComplete(); ++i)
        decode (data[i]);
}

void KestrelRxSysexMsg::decode (uint8_t byte)
{
    auto& buffer = getBuffer();
    runningXor ^= byte;

    if (!headerComplete)
    {
        buffer.append (byte);
        detectHeaderForm();
        headerComplete = buffer.getLength() == getHeaderSize();
        return;
    }

    if (byte == endOfSysex)
    {
        // The checksum was decoded like a payload byte unless it landed on a
        // leading-byte slot (payload length a multiple of seven), where it
        // was only held as the carry.
        if (groupPosition != 1)
            buffer.removeLast();

        if (runningXor != intactXor)
            throw SysexException (SysexErrorType::Corrupt);

        finish();
        return;
    }

    if (groupPosition == 0)
    {
        carry = byte;
    }
    else
    {
        carry = static_cast<uint8_t> (carry << 1);
        buffer.append (static_cast<uint8_t> ((carry & 0x80) | byte));
    }

    groupPosition = (groupPosition + 1) % 8;
}

uint32_t KestrelRxSysexMsg::getHeaderSize() const
{
    return RxSysexMsg::getHeaderSize() + 4;
}

uint8_t KestrelRxSysexMsg::getCommand() const
{
    const auto& buffer = getBuffer();

    if (buffer.getLength() < getHeaderSize())
        throw SysexException (SysexErrorType::InvalidHeader);

    return buffer[RxSysexMsg::getHeaderSize() + commandOffset];
}

} // namespace kvt
