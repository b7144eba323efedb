/*
 * Tests MidiByteStreamParser by feeding byte streams through it and comparing the messages it
 * reports, written as spaced uppercase hex, together with its count of dropped sysex messages.
 * Each parameterised case is fed whole and in pieces of 1, 2, 3 and 7 bytes, so any state that
 * does not carry over between feed() calls shows up as a mismatch. A separate test checks that
 * reset() discards a message still in progress along with running status.
 */
#include "emulator/MidiByteStreamParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// toHexString() puts a space between bytes, and upper-casing makes the text match expectations
// written as "F0 7D 01 02 F7".
std::string hexOf (const juce::MidiMessage& message)
{
    return juce::String::toHexString (message.getRawData(), message.getRawDataSize())
        .toUpperCase()
        .toStdString();
}

struct ParserCase
{
    const char* name;
    Bytes stream;
    std::vector<std::string> expected;
    // The defaults mean most cases give only a stream and its expected messages; the size-limit
    // cases set both trailing fields.
    int expectedDrops = 0;
    size_t maxSysexSize = MidiByteStreamParser::defaultMaxSysexSize;
};

// Lets gtest print the case name instead of raw bytes when a check fails.
std::ostream& operator<< (std::ostream& out, const ParserCase& c)
{
    return out << c.name;
}

class MidiByteStreamParserTest : public ::testing::TestWithParam<ParserCase>
{
protected:
    // Feeds the stream in pieces of `pieceSize` bytes and returns the messages.
    std::vector<std::string> parse (size_t pieceSize, int& drops)
    {
        const auto& stream = GetParam().stream;
        std::vector<std::string> messages;
        // The callback appends each message as it is reported, so the expected list is in the
        // order the parser reports messages.
        MidiByteStreamParser parser ([&] (const juce::MidiMessage& message)
                                     { messages.push_back (hexOf (message)); },
                                     GetParam().maxSysexSize);

        // The last piece takes whatever remains: seven bytes in pieces of 3 are fed as 3, 3 and 1.
        for (size_t offset = 0; offset < stream.size(); offset += pieceSize)
            parser.feed (stream.data() + offset, std::min (pieceSize, stream.size() - offset));

        drops = parser.getDroppedSysexCount();
        return messages;
    }
};

// However the stream is cut into reads, the same messages come out.
TEST_P (MidiByteStreamParserTest, GivesTheSameMessagesForAnySplitOfTheStream)
{
    const auto& param = GetParam();

    // The first size feeds the whole stream in one call; std::max below keeps the piece size from
    // ever being zero, which would never advance the offset.
    for (const size_t pieceSize : {param.stream.size(), size_t{1}, size_t{2}, size_t{3}, size_t{7}})
    {
        SCOPED_TRACE ("pieces of " + std::to_string (pieceSize));
        int drops = 0;
        EXPECT_EQ (parse (std::max<size_t> (pieceSize, 1), drops), param.expected);
        EXPECT_EQ (drops, param.expectedDrops);
    }
}

// Real-time bytes come out at once, even inside a sysex, which is then reported whole; a status
// byte that interrupts a sysex drops it and counts one drop. The size limit counts the F0 and F7:
// the 8-byte message passes a limit of 8, and the 9-byte one is dropped while the following F0 08
// F7 still comes through.
INSTANTIATE_TEST_SUITE_P (
    Streams, MidiByteStreamParserTest,
    ::testing::Values (
        ParserCase{"SysexWhole", {0xF0, 0x7D, 0x01, 0x02, 0xF7}, {"F0 7D 01 02 F7"}},
        ParserCase{
            "TwoSysexBackToBack", {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0xF7}, {"F0 01 F7", "F0 02 03 F7"}},
        ParserCase{"RealtimeInsideSysexComesFirstAndLeavesItWhole",
                   {0xF0, 0x7D, 0xF8, 0x01, 0xFE, 0x02, 0xF7},
                   {"F8", "FE", "F0 7D 01 02 F7"}},
        ParserCase{"SysexCutShortByAnotherSysex", {0xF0, 0x01, 0x02, 0xF0, 0x03, 0xF7}, {"F0 03 F7"}, 1},
        ParserCase{"SysexCutShortByAChannelMessage", {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40}, {"90 3C 40"}, 1},
        ParserCase{
            "StrayEndAndDataBytesAreIgnored", {0xF7, 0x01, 0x02, 0xF0, 0x05, 0xF7, 0x06}, {"F0 05 F7"}},
        ParserCase{"RunningStatus", {0x90, 0x3C, 0x40, 0x3C, 0x00}, {"90 3C 40", "90 3C 00"}},
        ParserCase{"RealtimeKeepsRunningStatus",
                   {0x90, 0x3C, 0x40, 0xF8, 0x3D, 0x40},
                   {"90 3C 40", "F8", "90 3D 40"}},
        ParserCase{"SystemCommonEndsRunningStatus",
                   {0x90, 0x3C, 0x40, 0xF1, 0x12, 0x3D, 0x40},
                   {"90 3C 40", "F1 12"}},
        ParserCase{"SysexEndsRunningStatus",
                   {0xB0, 0x07, 0x64, 0xF0, 0x01, 0xF7, 0x07, 0x10},
                   {"B0 07 64", "F0 01 F7"}},
        ParserCase{"OneDataByteMessages", {0xC0, 0x05, 0x06, 0xD1, 0x7F}, {"C0 05", "C0 06", "D1 7F"}},
        ParserCase{
            "TuneRequestAndSongPosition", {0xF6, 0xF2, 0x01, 0x02, 0xF3, 0x04}, {"F6", "F2 01 02", "F3 04"}},
        ParserCase{
            "UndefinedStatusBytesAreIgnored", {0xF4, 0xF9, 0xF0, 0x01, 0xFD, 0xF7, 0xF5}, {"F0 01 F7"}},
        ParserCase{"SysexAtTheSizeLimit",
                   {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7},
                   {"F0 01 02 03 04 05 06 F7"},
                   0,
                   8},
        ParserCase{"SysexOverTheSizeLimitIsDroppedAndTheStreamGoesOn",
                   {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF7, 0xF0, 0x08, 0xF7},
                   {"F0 08 F7"},
                   1,
                   8}),
    [] (const ::testing::TestParamInfo<ParserCase>& info) { return std::string (info.param.name); });

// After reset() the leftover 03 F7 are stray bytes and 40 00 have no running status to attach to,
// so only the fresh F0 04 F7 comes out.
TEST (MidiByteStreamParserResetTest, ForgetsAMessageInProgress)
{
    std::vector<std::string> messages;
    MidiByteStreamParser parser ([&] (const juce::MidiMessage& message)
                                 { messages.push_back (hexOf (message)); });

    const Bytes before{0xF0, 0x01, 0x02, 0x90, 0x3C};
    const Bytes after{0x03, 0xF7, 0x40, 0x00, 0xF0, 0x04, 0xF7};
    parser.feed (before.data(), before.size());
    parser.reset();
    parser.feed (after.data(), after.size());

    EXPECT_EQ (messages, std::vector<std::string>{"F0 04 F7"});
}
} // namespace
