/*
 * Collects an incoming SysEx frame byte by byte and then lets its payload be read in order. append
 * stores bytes up to 0xF7. It switches the header from 2 to 4 bytes once byte 1 is stored as 0x00
 * and four bytes are in. finish fixes the read position at the first payload byte. The typed
 * readers all go through read, which refuses until the message is complete.
 */
#include "device/RxSysexMsg.h"

#include "device/SysexException.h"

namespace kvt
{

namespace
{
constexpr uint8_t startOfSysex = 0xF0;
constexpr uint8_t endOfSysex = 0xF7;
constexpr uint8_t longFormPrefix = 0x00;
} // namespace

RxSysexMsg::RxSysexMsg() = default;

RxSysexMsg::~RxSysexMsg() = default;

uint32_t RxSysexMsg::getDataSize() const
{
    const uint32_t header = getHeaderSize();
    // Guards the unsigned subtraction: with only 0xF0 stored against a 2-byte header the result is
    // 0 rather than a wrapped value.
    return buffer.getLength() > header ? buffer.getLength() - header : 0;
}

uint8_t RxSysexMsg::getStatus() const
{
    return startOfSysex;
}

void RxSysexMsg::append (const uint8_t* data, uint32_t size)
{
    for (uint32_t i = 0; i < size && !complete; ++i)
    {
        if (data[i] == endOfSysex)
        {
            finish();
            return;
        }

        buffer.append (data[i]);
        // Rechecked after every stored byte, because the long form is only recognised once four
        // bytes are in; after the switch the check no longer changes anything.
        detectHeaderForm();
    }
}

const uint8_t* RxSysexMsg::getData() const
{
    // The buffer always has room for the largest header, so this points at
    // most one past the allocation when nothing follows the header.
    return buffer.getData() + getHeaderSize();
}

bool RxSysexMsg::isComplete() const
{
    return complete;
}

bool RxSysexMsg::read (uint8_t* destination, uint32_t size)
{
    if (!complete)
        return false;

    for (uint32_t i = 0; i < size; ++i)
    {
        if (readPosition >= buffer.getLength())
            return false;

        destination[i] = buffer[readPosition++];
    }

    return true;
}

uint32_t RxSysexMsg::getHeaderSize() const
{
    return headerSize;
}

void RxSysexMsg::finish()
{
    const uint32_t header = getHeaderSize();

    // For example, F0 followed at once by F7 stores one byte against a 2-byte header and throws;
    // complete stays false, so later append calls keep collecting.
    if (header > buffer.getLength())
        throw SysexException (SysexErrorType::Incomplete);

    readPosition = header;
    complete = true;
}

uint8_t RxSysexMsg::readByte()
{
    uint8_t value = 0;
    return read (&value, 1) ? value : 0;
}

uint16_t RxSysexMsg::readUInt16()
{
    uint8_t bytes[2] = {};

    if (!read (bytes, sizeof (bytes)))
        return 0;

    // For example, bytes 01 02 give 0x0102, which is 258.
    return static_cast<uint16_t> ((bytes[0] << 8) | bytes[1]);
}

uint32_t RxSysexMsg::readUInt32()
{
    uint8_t bytes[4] = {};

    if (!read (bytes, sizeof (bytes)))
        return 0;

    return (uint32_t (bytes[0]) << 24) | (uint32_t (bytes[1]) << 16) | (uint32_t (bytes[2]) << 8) |
           uint32_t (bytes[3]);
}

juce::String RxSysexMsg::readString()
{
    juce::juce_wchar characters[maxStringLength + 1];
    uint32_t count = 0;
    uint8_t byte = 0;

    while (read (&byte, 1) && byte != 0)
    {
        // Characters past maxStringLength are still read, so the position ends after the
        // terminator; the array's spare slot holds the closing zero.
        if (count < maxStringLength)
            characters[count++] = static_cast<juce::juce_wchar> (byte);
    }

    characters[count] = 0;
    return juce::String (juce::CharPointer_UTF32 (characters));
}

void RxSysexMsg::detectHeaderForm() noexcept
{
    // For example, with F0 00 21 09 stored, byte 1 is 0x00, so the header becomes 4 bytes and the
    // payload starts at index 4.
    if (headerSize == 2 && buffer.getLength() >= 4 && buffer[1] == longFormPrefix)
        headerSize = 4;
}

} // namespace kvt
