// What the input makes of the SysEx events the sequencer hands it. The bytes
// come from a device: damaged sequences must be dropped whole, never handed
// on in part or glued to the next message, and never grow memory without end.

#include "device/SysexReassembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

struct ReassemblyCase
{
    const char* name;
    std::vector<Bytes> events;
    std::vector<Bytes> expected;
};

void PrintTo (const ReassemblyCase& reassemblyCase, std::ostream* out)
{
    *out << reassemblyCase.name;
}

std::vector<Bytes> reassemble (SysexReassembler& reassembler, const std::vector<Bytes>& events)
{
    std::vector<Bytes> messages;

    for (const auto& event : events)
        reassembler.add (event.data(), event.size(),
                         [&] (const uint8_t* data, size_t size)
                         { messages.emplace_back (data, data + size); });

    return messages;
}

// A small cap, so that the oversize cases stay readable.
constexpr size_t testCap = 8;

class SysexReassemblerTest : public ::testing::TestWithParam<ReassemblyCase>
{
};

TEST_P (SysexReassemblerTest, HandsOnWholeMessagesOnly)
{
    SysexReassembler reassembler (testCap);
    EXPECT_EQ (reassemble (reassembler, GetParam().events), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (
    Events, SysexReassemblerTest,
    ::testing::Values (
        ReassemblyCase{"OneEvent", {{0xF0, 0x7D, 0x01, 0xF7}}, {{0xF0, 0x7D, 0x01, 0xF7}}},
        ReassemblyCase{"ThreeEvents",
                       {{0xF0, 0x7D}, {0x01, 0x02}, {0x03, 0xF7}},
                       {{0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7}}},
        ReassemblyCase{"TwoMessagesInOneEvent",
                       {{0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}},
                       {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}},
        ReassemblyCase{"RealTimeBytesBetweenPiecesComeFirstAndApart",
                       {{0xF0, 0x01}, {0xF8}, {0x02, 0xFE, 0xF7}},
                       {{0xF8}, {0xFE}, {0xF0, 0x01, 0x02, 0xF7}}},
        ReassemblyCase{"F0InsideDropsTheUnfinishedMessage",
                       {{0xF0, 0x01, 0x02}, {0xF0, 0x03, 0xF7}},
                       {{0xF0, 0x03, 0xF7}}},
        ReassemblyCase{"MissingF0", {{0x01, 0x02, 0xF7}}, {}},
        ReassemblyCase{
            "MissingF0ThenAWholeMessage", {{0x01, 0xF7}, {0xF0, 0x05, 0xF7}}, {{0xF0, 0x05, 0xF7}}},
        ReassemblyCase{"EventsAfterALostEndAreNotGluedOn",
                       {{0xF0, 0x01}, {0x02, 0xF7}, {0x03, 0x04, 0xF7}},
                       {{0xF0, 0x01, 0x02, 0xF7}}},
        ReassemblyCase{"OtherStatusByteCutsTheMessageShort", {{0xF0, 0x01, 0x90, 0x40, 0x7F, 0xF7}}, {}},
        ReassemblyCase{"LoneF7", {{0xF7}}, {}},
        ReassemblyCase{"EmptyMessage", {{0xF0, 0xF7}}, {{0xF0, 0xF7}}},
        ReassemblyCase{
            "MessageOfExactlyTheCap", {{0xF0, 1, 2, 3}, {4, 5, 6, 0xF7}}, {{0xF0, 1, 2, 3, 4, 5, 6, 0xF7}}},
        ReassemblyCase{"OversizeDroppedUntilTheNextF0",
                       {{0xF0, 1, 2, 3, 4}, {5, 6, 7, 0xF7}, {0xF0, 9, 0xF7}},
                       {{0xF0, 9, 0xF7}}},
        ReassemblyCase{"OversizeEndedByANewF0",
                       {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0xF0, 1, 0xF7}},
                       {{0xF0, 1, 0xF7}}}),
    [] (const ::testing::TestParamInfo<ReassemblyCase>& info) { return info.param.name; });

// A reset stands for events lost in the kernel: the message in progress has a
// hole in it and must not be finished by what comes after.
TEST (SysexReassemblerResetTest, ForgetsTheMessageInProgress)
{
    SysexReassembler reassembler (testCap);

    EXPECT_TRUE (reassemble (reassembler, {{0xF0, 0x01}}).empty());
    EXPECT_TRUE (reassembler.isInsideMessage());
    reassembler.reset();
    EXPECT_FALSE (reassembler.isInsideMessage());
    EXPECT_TRUE (reassemble (reassembler, {{0x02, 0xF7}}).empty());
    const std::vector<Bytes> expected{{0xF0, 0x03, 0xF7}};
    EXPECT_EQ (reassemble (reassembler, {{0xF0, 0x03, 0xF7}}), expected);
}

// The real cap: a device that never sends F7 costs at most that much memory,
// and the longest message a device may send still comes through.
TEST (SysexReassemblerCapTest, TheDefaultCapIsOneMebibyte)
{
    SysexReassembler reassembler;
    Bytes longest (SysexReassembler::defaultMaxMessageBytes, 0x11);
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    auto tooLong = longest;
    tooLong.insert (tooLong.begin() + 1, 0x22);

    EXPECT_EQ (reassemble (reassembler, {longest}), std::vector<Bytes>{longest});
    EXPECT_TRUE (reassemble (reassembler, {tooLong}).empty());
}
} // namespace
