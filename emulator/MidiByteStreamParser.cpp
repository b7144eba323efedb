/*
 * Routes each byte by its top bit: status bytes change the state, and data bytes are stored
 * according to it. Channel and system common messages collect in the fixed three-byte message
 * buffer, while SysEx collects in the growing sysex vector. deliver is the only place the handler
 * is called. runningStatus survives Idle, so a data byte arriving between messages starts a new
 * message with the last channel status.
 */
#include "emulator/MidiByteStreamParser.h"

#include <utility>

namespace
{
constexpr uint8_t startOfSysex = 0xF0;
constexpr uint8_t endOfSysex = 0xF7;
constexpr uint8_t firstRealtime = 0xF8;

bool isUndefined (uint8_t status)
{
    return status == 0xF4 || status == 0xF5 || status == 0xF9 || status == 0xFD;
}

// Data bytes after a channel or system common status byte.
int dataBytesAfter (uint8_t status)
{
    // Example: 0x93 gives 2 and 0xC5 gives 1. System bytes fall through to the exact checks below,
    // where 0xF2 gives 2 and 0xF6 gives 0.
    switch (status & 0xF0)
    {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        break;
    default:
        return 2;
    }

    switch (status)
    {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}
} // namespace

MidiByteStreamParser::MidiByteStreamParser (MessageHandler handlerToUse, size_t maxSysexSizeToUse)
    : handler (std::move (handlerToUse))
    , maxSysexSize (maxSysexSizeToUse)
{
}

void MidiByteStreamParser::feed (const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] & 0x80)
            handleStatusByte (data[i]);
        else
            handleDataByte (data[i]);
    }
}

void MidiByteStreamParser::reset()
{
    state = State::Idle;
    sysex.clear();
    messageSize = 0;
    runningStatus = 0;
}

void MidiByteStreamParser::handleStatusByte (uint8_t byte)
{
    if (isUndefined (byte))
        return;

    // Real-time messages may come at any point and interrupt nothing.
    if (byte >= firstRealtime)
    {
        // The state is left untouched, so a message or SysEx in progress continues with the next
        // data byte.
        deliver (&byte, 1);
        return;
    }

    // Outside a SysEx, 0xF7 is ignored, and a half-collected channel message and the running
    // status stay as they were.
    if (byte == endOfSysex)
    {
        if (state == State::Sysex)
        {
            sysex.push_back (byte);
            state = State::Idle;
            deliver (sysex.data(), sysex.size());
            sysex.clear();
        }
        else if (state == State::DiscardingSysex)
        {
            state = State::Idle;
        }

        return;
    }

    // A drop is counted only when the SysEx was still being kept; one already being discarded was
    // counted when it overflowed.
    dropSysexInProgress();

    if (byte == startOfSysex)
    {
        runningStatus = 0;
        state = State::Sysex;
        sysex.assign (1, byte);
        return;
    }

    // Only channel messages set up running status; system common messages end it.
    runningStatus = byte < 0xF0 ? byte : 0;
    startMessage (byte, dataBytesAfter (byte));
}

void MidiByteStreamParser::handleDataByte (uint8_t byte)
{
    switch (state)
    {
    case State::Sysex:
        // At most maxSysexSize - 1 bytes are kept before 0xF7, so a message of exactly
        // maxSysexSize bytes fits. With a limit of 4, F0 d1 d2 F7 is delivered, but a third data
        // byte (size 3, 3 + 1 >= 4) drops the message.
        if (sysex.size() + 1 >= maxSysexSize)
        {
            // No room left for the closing 0xF7.
            ++droppedSysex;
            sysex.clear();
            state = State::DiscardingSysex;
            return;
        }

        sysex.push_back (byte);
        return;

    case State::DiscardingSysex:
        return;

    case State::Idle:
        // A stray data byte with no status to reuse is dropped.
        if (runningStatus == 0)
            return;

        startMessage (runningStatus, dataBytesAfter (runningStatus));
        break;

    case State::Message:
        break;
    }

    // messageSize never exceeds 3, because no status takes more than two data bytes.
    message[messageSize++] = byte;

    if (messageSize == messageDataBytes + 1)
    {
        state = State::Idle;
        deliver (message, (size_t)messageSize);
    }
}

void MidiByteStreamParser::startMessage (uint8_t status, int dataBytes)
{
    message[0] = status;
    messageSize = 1;
    messageDataBytes = dataBytes;
    state = State::Message;

    // Statuses with no data bytes, such as 0xF6, are delivered at once.
    if (dataBytes == 0)
    {
        state = State::Idle;
        deliver (message, 1);
    }
}

void MidiByteStreamParser::deliver (const uint8_t* data, size_t size)
{
    // With an empty handler, messages are dropped silently.
    if (handler)
        handler (juce::MidiMessage (data, (int)size));
}

void MidiByteStreamParser::dropSysexInProgress()
{
    if (state == State::Sysex)
        ++droppedSysex;

    if (state == State::Sysex || state == State::DiscardingSysex)
    {
        sysex.clear();
        state = State::Idle;
    }
}
