#include "device/SysexReassembler.h"

#include <algorithm>

SysexReassembler::SysexReassembler (size_t maxMessageBytesToUse)
    : maxMessageBytes (std::max<size_t> (maxMessageBytesToUse, 2))
{
}

void SysexReassembler::reset()
{
    state = State::waitingForStart;
    message.clear();
}

bool SysexReassembler::takeByte (uint8_t byte)
{
    // A new F0 begins a new message whatever came before: the end of the
    // previous one was lost.
    if (byte == 0xF0)
    {
        message.assign (1, byte);
        state = State::collecting;
        return false;
    }

    if (state == State::waitingForStart)
        return false;

    if (byte == 0xF7)
    {
        const bool complete = state == State::collecting;
        state = State::waitingForStart;

        if (complete)
            message.push_back (byte);

        return complete;
    }

    // Any other status byte ends SysEx: what came so far is a damaged message.
    if (byte >= 0x80)
    {
        reset();
        return false;
    }

    if (state == State::skippingOversize)
        return false;

    // Room must remain for the F7.
    if (message.size() + 2 > maxMessageBytes)
    {
        state = State::skippingOversize;
        message.clear();
        message.shrink_to_fit();
        return false;
    }

    message.push_back (byte);
    return false;
}
