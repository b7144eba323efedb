#pragma once

#include <cstddef>
#include <vector>

// Where a long SysEx message is cut for the ALSA sequencer. The kernel drops
// or truncates a sequencer event that does not fit a port's raw MIDI buffer
// (4 KiB by default), so a long message travels as consecutive SysEx events,
// the first starting with F0 and the last ending with F7: the bytes on the
// wire are those of the whole message.
namespace SysexPieces
{
struct Piece
{
    size_t offset = 0;
    size_t length = 0;

    bool operator== (const Piece& other) const { return offset == other.offset && length == other.length; }
};

// Consecutive pieces of at most `maxPieceSize` bytes (at least 1) that cover
// `messageSize` bytes in order; all pieces but the last are full. None for an
// empty message.
std::vector<Piece> split (size_t messageSize, size_t maxPieceSize);
} // namespace SysexPieces
