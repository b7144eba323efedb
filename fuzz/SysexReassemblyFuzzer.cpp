// Device bytes cut into sequencer events at any points, through the
// reassembler with a small cap: every message handed on must be one whole
// SysEx message within the cap, with data bytes only between F0 and F7, or a
// single real-time byte.
//
// Input: one byte of cap, then events, each a length byte and that many bytes.

#include "device/SysexReassembler.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const size_t cap = data[0];
    SysexReassembler reassembler (cap);
    const size_t effectiveCap = std::max<size_t> (cap, 2);

    for (size_t at = 1; at < size;)
    {
        const size_t length = std::min<size_t> (data[at], size - at - 1);
        const auto* event = data + at + 1;
        at += 1 + length;

        reassembler.add (
            event, length,
            [&] (const uint8_t* message, size_t messageSize)
            {
                fuzzCheck (messageSize >= 1, "no empty message");

                if (messageSize == 1 && message[0] >= 0xF8)
                    return;

                fuzzCheck (messageSize >= 2 && messageSize <= effectiveCap, "a message within the cap");
                fuzzCheck (message[0] == 0xF0 && message[messageSize - 1] == 0xF7, "a message from F0 to F7");
                fuzzCheck (std::all_of (message + 1, message + messageSize - 1,
                                        [] (uint8_t byte) { return byte < 0x80; }),
                           "only data bytes between F0 and F7");
            });
    }

    return 0;
}
