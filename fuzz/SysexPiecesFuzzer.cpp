// The cuts of a long SysEx message for the ALSA sequencer, for any message
// size up to the largest write and any piece size: the pieces must cover the
// message exactly once, in order, none empty or over the limit, all full but
// the last, so that the bytes on the wire are the message's own.
//
// Input: two bytes of piece size, then three bytes of message size.

#include "device/SysexPieces.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;

    const size_t maxPieceSize = (size_t (data[0]) << 8) | data[1];
    const size_t messageSize = ((size_t (data[2]) << 16) | (size_t (data[3]) << 8) | data[4]) & 0x3FFFF;
    const auto limit = std::max<size_t> (maxPieceSize, 1);
    const auto pieces = SysexPieces::split (messageSize, maxPieceSize);

    size_t covered = 0;

    for (size_t i = 0; i < pieces.size(); ++i)
    {
        fuzzCheck (pieces[i].offset == covered, "a piece starts where the previous one ended");
        fuzzCheck (pieces[i].length > 0 && pieces[i].length <= limit, "a piece holds 1 to the limit bytes");
        fuzzCheck (i + 1 == pieces.size() || pieces[i].length == limit, "only the last piece is short");
        covered += pieces[i].length;
    }

    fuzzCheck (covered == messageSize, "the pieces cover the whole message");
    fuzzCheck (pieces.size() == (messageSize + limit - 1) / limit, "no more pieces than needed");
    return 0;
}
