/*
 * Cuts a message length into consecutive offset and length pairs of equal size, the last possibly
 * shorter.
 */
#include "device/SysexPieces.h"

#include <algorithm>

namespace SysexPieces
{
std::vector<Piece> split (size_t messageSize, size_t maxPieceSize)
{
    // A zero maximum becomes 1, so the loop always advances.
    const auto pieceSize = std::max<size_t> (maxPieceSize, 1);
    std::vector<Piece> pieces;
    pieces.reserve (messageSize / pieceSize + 1);

    for (size_t offset = 0; offset < messageSize; offset += pieceSize)
        pieces.push_back ({offset, std::min (pieceSize, messageSize - offset)});

    return pieces;
}
} // namespace SysexPieces
