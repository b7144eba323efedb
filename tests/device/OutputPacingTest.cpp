/*
 * Checks two helpers for paced output: SysexPieces::split, which cuts a message length into
 * back-to-back (offset, length) pieces of at most a given size, and OutputPacer, a burst allowance
 * refilled at a byte rate that tells how long to wait before each send. Table-driven cases run as
 * gtest parameterised suites, named by each row's name field. The pacer tests keep the call order
 * the pacer is built for: ask waitBeforeSendingMs first, then report sent at the time that wait
 * ends.
 */
#include "device/OutputPacer.h"
#include "device/SysexPieces.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Pieces = std::vector<SysexPieces::Piece>;

// One split row: expected holds (offset, length) pairs running from offset zero, each full size
// except the last.
struct SplitCase
{
    const char* name;
    size_t messageSize;
    size_t maxPieceSize;
    Pieces expected;
};

void PrintTo (const SplitCase& splitCase, std::ostream* out)
{
    *out << splitCase.name;
}

class SysexPiecesTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P (SysexPiecesTest, CoversTheMessageInOrderWithFullPiecesButTheLast)
{
    EXPECT_EQ (SysexPieces::split (GetParam().messageSize, GetParam().maxPieceSize), GetParam().expected);
}

// ShortLastPiece: 600 bytes at 256 give two full pieces covering 512 and a last one of 600 - 512 =
// 88. A size of zero counts as one byte, and an empty message gives no pieces.
INSTANTIATE_TEST_SUITE_P (
    Sizes, SysexPiecesTest,
    ::testing::Values (SplitCase{"Empty", 0, 256, {}}, SplitCase{"OneByte", 1, 256, {{0, 1}}},
                       SplitCase{"ExactlyOnePiece", 256, 256, {{0, 256}}},
                       SplitCase{"OneByteOver", 257, 256, {{0, 256}, {256, 1}}},
                       SplitCase{"ShortLastPiece", 600, 256, {{0, 256}, {256, 256}, {512, 88}}},
                       SplitCase{"PieceSizeZeroMeansOneByte", 3, 0, {{0, 1}, {1, 1}, {2, 1}}}),
    [] (const ::testing::TestParamInfo<SplitCase>& info) { return std::string (info.param.name); });

TEST (SysexPiecesTest, TheLargestWriteGoesInPiecesSmallerThanTheKernelsBuffer)
{
    // 65535 + 20 = 65555 bytes: 256 full pieces of 256 cover 65536, and one piece of 19 ends it,
    // so 257 in all.
    const auto pieces = SysexPieces::split (65535 + 20, 256);

    ASSERT_EQ (pieces.size(), 257u);
    EXPECT_EQ (pieces.back().offset + pieces.back().length, 65555u);
}

//==============================================================================
// A pacer of 1000 bytes of burst at 100 bytes/s (0.1 byte per ms).
struct PacingStep
{
    double atMs;
    size_t bytes;
    double expectedWaitMs;
};

struct PacingCase
{
    const char* name;
    std::vector<PacingStep> steps;
};

void PrintTo (const PacingCase& pacingCase, std::ostream* out)
{
    *out << pacingCase.name;
}

class OutputPacerTest : public ::testing::TestWithParam<PacingCase>
{
};

// Each step asks how long to wait, then sends once that wait has passed.
TEST_P (OutputPacerTest, WaitsOnlyOnceTheBurstIsUsedUp)
{
    // Rate 100 bytes/s is 0.1 byte per ms, so refilling the whole 1000-byte burst takes 10000 ms.
    OutputPacer pacer (1000, 100.0);

    for (size_t i = 0; i < GetParam().steps.size(); ++i)
    {
        const auto& step = GetParam().steps[i];
        const auto waitMs = pacer.waitBeforeSendingMs (step.bytes, step.atMs);
        EXPECT_NEAR (waitMs, step.expectedWaitMs, 1e-6) << "step " << i;
        // Recording the send at atMs + waitMs lets the next step see the allowance as it stands
        // after this send.
        pacer.sent (step.bytes, step.atMs + waitMs);
    }
}

// IdleTimeGivesTheAllowanceBack: 5000 ms after spending 1000 bytes, 500 have come back, so 500 go
// at once and the next 100 wait 100 / 0.1 = 1000 ms. AllowanceNeverGrowsPastTheBurst: 100000 ms
// would refill 10000 bytes, but the allowance stops at 1000, so 10 more bytes then wait 100 ms.
INSTANTIATE_TEST_SUITE_P (
    Sends, OutputPacerTest,
    ::testing::Values (
        PacingCase{"FirstBurstGoesAtOnce", {{0, 500, 0}, {0, 500, 0}}},
        PacingCase{"BeyondTheBurstAtTheRate", {{0, 1000, 0}, {0, 100, 1000}, {1000, 100, 1000}}},
        PacingCase{"IdleTimeGivesTheAllowanceBack", {{0, 1000, 0}, {5000, 500, 0}, {5000, 100, 1000}}},
        PacingCase{"AllowanceNeverGrowsPastTheBurst", {{0, 100, 0}, {100000, 1000, 0}, {100000, 10, 100}}},
        // A piece larger than the burst waits for a full allowance, not for ever.
        PacingCase{"LargerThanTheBurstWaitsForAFullAllowance", {{0, 1000, 0}, {0, 5000, 10000}}},
        PacingCase{"ClockGoingBackIsNoCredit", {{1000, 1000, 0}, {500, 100, 1000}}}),
    [] (const ::testing::TestParamInfo<PacingCase>& info) { return std::string (info.param.name); });
// Once the receiver has answered, everything sent before is out of the buffer.
TEST (OutputPacerTest, TheReceiverCatchingUpRestoresTheWholeBurst)
{
    OutputPacer pacer (1000, 100.0);
    pacer.sent (1000, 0);
    EXPECT_GT (pacer.waitBeforeSendingMs (500, 0), 0.0);

    // Restoring needs no time to pass: the burst is back to 1000 at once. Once it is spent again,
    // pacing is as before.
    pacer.restoreFullAllowance();
    EXPECT_EQ (pacer.waitBeforeSendingMs (1000, 0), 0.0);

    pacer.sent (1000, 0);
    EXPECT_NEAR (pacer.waitBeforeSendingMs (100, 0), 1000.0, 1e-6);
}
} // namespace
