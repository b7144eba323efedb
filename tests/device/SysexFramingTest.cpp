/*
 * Tests the SysEx byte layer: a growable ByteBuffer, the plain TxSysexMsg/RxSysexMsg framing, and
 * the Kestrel framing. Its writer packs each run of up to seven payload bytes behind one leading
 * byte that holds their top bits, and ends the frame with a checksum byte before 0xF7. Known
 * frames are checked byte for byte in both directions. A reader is fed whole frames, single bytes
 * or random chunks. Corrupt, truncated and over-read input is checked against the SysexException
 * type thrown or the zero results the readers give. Writers are complete only after finish();
 * readers decode as bytes arrive through append.
 */
#include "device/ByteBuffer.h"
#include "device/KestrelRxSysexMsg.h"
#include "device/KestrelTxSysexMsg.h"
#include "device/SysexException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;

// With the command byte these make the header: 6 bytes in short form, 8 in long form, both
// counting 0xF0.
constexpr KestrelHeader shortHeader{0x7D, false, 0x7F, 0x33, 0x02};
constexpr KestrelHeader longHeader{0x7E2A, true, 0x7F, 0x48, 0x04};

// Both reference frames carry command 0x01 and payload 7F 7F 7F. The corruption test alters every
// byte of them.
const Bytes shortExample{0xF0, 0x7D, 0x7F, 0x33, 0x02, 0x01, 0x00, 0x7F, 0x7F, 0x7F, 0x4D, 0xF7};
const Bytes longExample{0xF0, 0x00, 0x7E, 0x2A, 0x7F, 0x48, 0x04, 0x01, 0x00, 0x7F, 0x7F, 0x7F, 0x19, 0xF7};

// A writer's data is the whole encoded frame, from 0xF0 to 0xF7.
Bytes frameOf (const kvt::TxSysexMsg& message)
{
    return Bytes (message.getData(), message.getData() + message.getDataSize());
}

// A reader's data is the decoded payload alone, with no header, leading bytes or checksum.
Bytes payloadOf (const kvt::RxSysexMsg& message)
{
    return Bytes (message.getData(), message.getData() + message.getDataSize());
}

void feed (kvt::RxSysexMsg& message, const Bytes& bytes)
{
    message.append (bytes.data(), static_cast<uint32_t> (bytes.size()));
}

// Builds a frame in the order the writer needs: construct with header and command, append the
// payload, then finish.
Bytes encode (const KestrelHeader& header, uint8_t command, const Bytes& payload)
{
    kvt::KestrelTxSysexMsg message (header, command);
    message.append (payload.data(), static_cast<uint32_t> (payload.size()));
    message.finish();
    return frameOf (message);
}

// Feeds the frame in one append, so any SysexException thrown while decoding reaches the caller.
std::unique_ptr<kvt::KestrelRxSysexMsg> receive (const Bytes& frame)
{
    auto message = std::make_unique<kvt::KestrelRxSysexMsg>();
    feed (*message, frame);
    return message;
}

// The type of the SysexException `action` throws, or nothing when it throws none.
template <typename Action> std::optional<kvt::SysexErrorType> sysexErrorOf (Action&& action)
{
    try
    {
        action();
    }
    catch (const kvt::SysexException& e)
    {
        // Exceptions of other types are not caught here and reach the test as errors.
        return e.getType();
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------

TEST (ByteBuffer, StartsWithEightBytesAndDoublesToFit)
{
    ByteBuffer buffer;
    EXPECT_EQ (buffer.getCapacity(), 8u);
    EXPECT_EQ (buffer.getLength(), 0u);

    for (uint8_t i = 0; i < 9; ++i)
        buffer.append (i);
    // Capacity doubles until the data fits: the ninth byte takes 8 to 16.
    EXPECT_EQ (buffer.getCapacity(), 16u);

    const Bytes block (100, 0xAB);
    buffer.append (block.data(), static_cast<uint32_t> (block.size()));
    // 9 + 100 = 109 bytes needed, so 16 doubles to 32, then 64, then 128.
    EXPECT_EQ (buffer.getCapacity(), 128u);
    EXPECT_EQ (buffer.getLength(), 109u);

    for (uint8_t i = 0; i < 9; ++i)
        EXPECT_EQ (buffer[i], i);
    EXPECT_EQ (buffer[108], 0xAB);
}

TEST (ByteBuffer, EnsureCapacityDoublesAndKeepsContent)
{
    ByteBuffer buffer;
    buffer.append (0x42);
    // A request within the capacity changes nothing. 33 doubles 8 to 16, 32 and 64, and the stored
    // byte is kept.
    buffer.ensureCapacity (8);
    EXPECT_EQ (buffer.getCapacity(), 8u);
    buffer.ensureCapacity (33);
    EXPECT_EQ (buffer.getCapacity(), 64u);
    EXPECT_EQ (buffer.getLength(), 1u);
    EXPECT_EQ (buffer[0], 0x42);
}

TEST (ByteBuffer, RemoveLastOnEmptyBufferDoesNothing)
{
    ByteBuffer buffer;
    // On an empty buffer the length stays at zero.
    buffer.removeLast();
    EXPECT_EQ (buffer.getLength(), 0u);
    buffer.append (1);
    buffer.append (2);
    buffer.removeLast();
    EXPECT_EQ (buffer.getLength(), 1u);
    EXPECT_EQ (buffer[0], 1);
}

// ---------------------------------------------------------------------------

struct FrameCase
{
    std::string name;
    KestrelHeader header;
    uint8_t command;
    Bytes payload;
    // The exact encoding of payload under header and command, checked in both directions.
    Bytes frame;
};

class KnownFrames : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P (KnownFrames, EncodeToTheExactBytes)
{
    const auto& c = GetParam();
    kvt::KestrelTxSysexMsg message (c.header, c.command);
    // A writer is incomplete until finish() adds the closing bytes.
    EXPECT_FALSE (message.isComplete());
    message.append (c.payload.data(), static_cast<uint32_t> (c.payload.size()));
    message.finish();

    EXPECT_TRUE (message.isComplete());
    EXPECT_EQ (message.getStatus(), 0xF0);
    // Header size runs from 0xF0 through the command byte.
    EXPECT_EQ (message.getHeaderSize(), c.header.longManufacturerId ? 8u : 6u);
    EXPECT_THAT (frameOf (message), ElementsAreArray (c.frame));
}

TEST_P (KnownFrames, DecodeToHeaderCommandAndPayload)
{
    const auto& c = GetParam();
    const auto message = receive (c.frame);

    ASSERT_TRUE (message->isComplete());
    EXPECT_EQ (message->getHeaderSize(), c.header.longManufacturerId ? 8u : 6u);
    EXPECT_EQ (message->getCommand(), c.command);
    EXPECT_EQ (message->getDataSize(), c.payload.size());
    EXPECT_THAT (payloadOf (*message), ElementsAreArray (c.payload));

    Bytes readBack (c.payload.size());
    // read copies that many payload bytes and returns true when all of them were there.
    EXPECT_TRUE (message->read (readBack.data(), static_cast<uint32_t> (readBack.size())));
    EXPECT_THAT (readBack, ElementsAreArray (c.payload));
}

TEST_P (KnownFrames, DecodeTheSameWhenFedOneByteAtATime)
{
    const auto& c = GetParam();
    kvt::KestrelRxSysexMsg message;
    // Decoder state carries across appends, so single-byte feeding must match the one-append
    // result.
    for (uint8_t byte : c.frame)
        message.append (&byte, 1);

    ASSERT_TRUE (message.isComplete());
    EXPECT_EQ (message.getCommand(), c.command);
    EXPECT_THAT (payloadOf (message), ElementsAreArray (c.payload));
}

// The empty-payload frames have no leading byte at all. In TopBitsGoToLeadingByte, 0x80, 0x01 and
// 0xFF travel as their low seven bits behind one leading byte. The eighth payload byte opens a
// second group with its own leading byte.
INSTANTIATE_TEST_SUITE_P (
    SysexFraming, KnownFrames,
    ::testing::Values (FrameCase{"ShortFormExample", shortHeader, 0x01, {0x7F, 0x7F, 0x7F}, shortExample},
                       FrameCase{"LongFormExample", longHeader, 0x01, {0x7F, 0x7F, 0x7F}, longExample},
                       FrameCase{"EmptyPayloadHasNoLeadingByte",
                                 shortHeader,
                                 0x01,
                                 {},
                                 {0xF0, 0x7D, 0x7F, 0x33, 0x02, 0x01, 0x32, 0xF7}},
                       FrameCase{"EmptyPayloadLongForm",
                                 longHeader,
                                 0x01,
                                 {},
                                 {0xF0, 0x00, 0x7E, 0x2A, 0x7F, 0x48, 0x04, 0x01, 0x66, 0xF7}},
                       FrameCase{"TopBitsGoToLeadingByte",
                                 shortHeader,
                                 0x01,
                                 {0x80, 0x01, 0xFF},
                                 {0xF0, 0x7D, 0x7F, 0x33, 0x02, 0x01, 0x50, 0x00, 0x01, 0x7F, 0x1C, 0xF7}},
                       FrameCase{"SevenBytesFillOneGroup",
                                 shortHeader,
                                 0x01,
                                 {0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87},
                                 {0xF0, 0x7D, 0x7F, 0x33, 0x02, 0x01, 0x55, 0x01, 0x02, 0x03, 0x04, 0x05,
                                  0x06, 0x07, 0x67, 0xF7}},
                       FrameCase{"EighthByteStartsSecondGroup",
                                 shortHeader,
                                 0x01,
                                 {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x87, 0x88},
                                 {0xF0, 0x7D, 0x7F, 0x33, 0x02, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05,
                                  0x06, 0x07, 0x40, 0x08, 0x7B, 0xF7}}),
    [] (const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

TEST (KestrelTxSysexMsg, GroupingRunsAcrossAppends)
{
    const Bytes payload{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x87, 0x88};
    const Bytes whole = encode (shortHeader, 0x01, payload);

    // split runs from 0 to 8 bytes, so both an empty first append and an empty second append are
    // covered. The writer must carry its partial group of seven from one call to the next.
    for (uint32_t split = 0; split <= payload.size(); ++split)
    {
        kvt::KestrelTxSysexMsg message (shortHeader, 0x01);
        message.append (payload.data(), split);
        message.append (payload.data() + split, static_cast<uint32_t> (payload.size()) - split);
        message.finish();
        EXPECT_EQ (frameOf (message), whole) << "split after " << split << " bytes";
    }
}

TEST (KestrelTxSysexMsg, TypedWritersAreBigEndianAndPacked)
{
    kvt::KestrelTxSysexMsg message (shortHeader, 0x01);
    // Typed writers put the high byte first and go through the same packing as append. These seven
    // bytes fill exactly one group.
    message.appendUInt16 (0x1234);
    message.appendUInt32 (0x89ABCDEF);
    message.appendByte (0xFF);
    message.finish();

    EXPECT_EQ (frameOf (message), encode (shortHeader, 0x01, {0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0xFF}));
    EXPECT_THAT (frameOf (message), ElementsAreArray ({0xF0, 0x7D, 0x7F, 0x33, 0x02, 0x01, 0x1F, 0x12, 0x34,
                                                       0x09, 0x2B, 0x4D, 0x6F, 0x7F, 0x74, 0xF7}));
}

TEST (KestrelTxSysexMsg, ReserveDoesNotChangeTheFrame)
{
    const Bytes payload (300, 0xC3);
    kvt::KestrelTxSysexMsg message (longHeader, 0x7A);
    // reserve only sizes storage ahead; the frame must equal one built without it.
    message.reserve (static_cast<uint32_t> (payload.size()));
    message.append (payload.data(), static_cast<uint32_t> (payload.size()));
    message.finish();

    EXPECT_EQ (frameOf (message), encode (longHeader, 0x7A, payload));
}

TEST (TxSysexMsg, PlainFramingHasNoChecksum)
{
    // Plain framing has a 2-byte header (0xF0 and one id byte) or a 4-byte one (0xF0, a zero byte
    // and two id bytes). Payload bytes, 0x80 and up included, go out unchanged, and no checksum
    // precedes 0xF7.
    kvt::TxSysexMsg shortForm (0x7D, false);
    EXPECT_EQ (shortForm.getHeaderSize(), 2u);
    shortForm.appendUInt16 (0x8001);
    shortForm.finish();
    EXPECT_TRUE (shortForm.isComplete());
    EXPECT_THAT (frameOf (shortForm), ElementsAreArray ({0xF0, 0x7D, 0x80, 0x01, 0xF7}));

    kvt::TxSysexMsg longForm (0x7E2A, true);
    EXPECT_EQ (longForm.getHeaderSize(), 4u);
    longForm.finish();
    EXPECT_THAT (frameOf (longForm), ElementsAreArray ({0xF0, 0x00, 0x7E, 0x2A, 0xF7}));
}

// ---------------------------------------------------------------------------

TEST (KestrelRxSysexMsg, BytesAfterTheEndAreIgnored)
{
    Bytes frame = shortExample;
    // The extra bytes follow the first 0xF7 inside the same append, and the decoder must ignore
    // them.
    frame.insert (frame.end(), {0x05, 0x06, 0x4D, 0xF7});
    const auto message = receive (frame);

    ASSERT_TRUE (message->isComplete());
    EXPECT_THAT (payloadOf (*message), ElementsAreArray ({0x7F, 0x7F, 0x7F}));

    // Once the message is complete, later appends change nothing.
    feed (*message, {0x00, 0x11, 0x22, 0xF7});
    EXPECT_THAT (payloadOf (*message), ElementsAreArray ({0x7F, 0x7F, 0x7F}));
}

TEST (KestrelRxSysexMsg, AnyChangedByteBeforeTheEndIsCorrupt)
{
    for (const Bytes* example : {&shortExample, &longExample})
    {
        // Every byte except the final 0xF7 is set to each of its 255 other values: 11 + 13 indices
        // give 6120 frames. Each must throw Corrupt and leave the message incomplete.
        for (size_t index = 0; index + 1 < example->size(); ++index)
        {
            for (int value = 0; value < 256; ++value)
            {
                if (value == (*example)[index])
                    continue;

                Bytes frame = *example;
                frame[index] = static_cast<uint8_t> (value);
                kvt::KestrelRxSysexMsg message;

                EXPECT_EQ (sysexErrorOf ([&] { feed (message, frame); }), kvt::SysexErrorType::Corrupt)
                    << "frame of " << example->size() << " bytes, byte " << index << " set to " << value;
                EXPECT_FALSE (message.isComplete());
            }
        }
    }
}

TEST (KestrelRxSysexMsg, MissingEndLeavesItIncompleteAndUnreadable)
{
    // The frame lacks only its closing 0xF7.
    const Bytes frame (shortExample.begin(), shortExample.end() - 1);
    const auto message = receive (frame);

    EXPECT_FALSE (message->isComplete());
    // The command can be read as soon as the header is in, before the frame is complete.
    EXPECT_EQ (message->getCommand(), 0x01);
    uint8_t byte = 0x55;
    // On an incomplete message, read fails without touching the destination, and readByte gives 0.
    EXPECT_FALSE (message->read (&byte, 1));
    EXPECT_EQ (byte, 0x55);
    EXPECT_EQ (message->readByte(), 0);
}

TEST (KestrelRxSysexMsg, ShorterThanHeaderHasNoCommand)
{
    // Each input stops short of a whole header: empty, 0xF0 alone, cut off, ended by 0xF7 inside
    // the header, and a long-form header missing its command byte.
    const Bytes cases[] = {{},
                           {0xF0},
                           {0xF0, 0x7E, 0x7F, 0x06},
                           {0xF0, 0x7D, 0x7F, 0x33, 0xF7},
                           {0xF0, 0x00, 0x7E, 0x2A, 0x7F, 0x48, 0x04}};

    for (const auto& frame : cases)
    {
        const auto message = receive (frame);
        // receive does not throw for these; only getCommand does, with InvalidHeader, and the
        // payload stays empty.
        EXPECT_EQ (sysexErrorOf ([&] { message->getCommand(); }), kvt::SysexErrorType::InvalidHeader)
            << frame.size() << " bytes";
        EXPECT_FALSE (message->isComplete());
        EXPECT_EQ (message->getDataSize(), 0u);
    }
}

TEST (KestrelRxSysexMsg, EndRightAfterHeaderIsIncompleteNotAnEmptyReply)
{
    // The header bytes after 0xF0 XOR to zero, so the frame passes the
    // checksum test although it carries no checksum at all.
    kvt::KestrelRxSysexMsg message;
    EXPECT_EQ (sysexErrorOf (
                   [&] {
                       feed (message, {0xF0, 0x7D, 0x7D, 0x33, 0x33, 0x00, 0xF7});
                   }),
               kvt::SysexErrorType::Incomplete);
    // The Incomplete error comes from append itself, and the message remains unreadable
    // afterwards.
    EXPECT_FALSE (message.isComplete());
    EXPECT_EQ (message.readByte(), 0);
}

TEST (RxSysexMsg, PlainFramingFinishesAtEnd)
{
    kvt::RxSysexMsg longForm;
    // The plain reader stops at 0xF7 and drops the trailing 0x03. It keeps 0x81 unchanged, and
    // readUInt16 reads the two bytes high first.
    feed (longForm, {0xF0, 0x00, 0x7E, 0x2A, 0x81, 0x02, 0xF7, 0x03});
    ASSERT_TRUE (longForm.isComplete());
    EXPECT_EQ (longForm.getHeaderSize(), 4u);
    EXPECT_THAT (payloadOf (longForm), ElementsAreArray ({0x81, 0x02}));
    EXPECT_EQ (longForm.readUInt16(), 0x8102);

    kvt::RxSysexMsg tooShort;
    // 0xF0 followed at once by 0xF7 has no header, so append throws Incomplete.
    EXPECT_EQ (sysexErrorOf ([&] { feed (tooShort, {0xF0, 0xF7}); }), kvt::SysexErrorType::Incomplete);
    EXPECT_FALSE (tooShort.isComplete());
}

// ---------------------------------------------------------------------------

TEST (RxSysexMsgReaders, TypedReadersAreBigEndian)
{
    const auto message = receive (encode (shortHeader, 0x09, {0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0xFF}));

    // Readers take the high byte first, matching the typed writers.
    EXPECT_EQ (message->readUInt16(), 0x1234);
    EXPECT_EQ (message->readUInt32(), 0x89ABCDEFu);
    EXPECT_EQ (message->readByte(), 0xFF);
}

TEST (RxSysexMsgReaders, ReadingPastTheEndStopsThere)
{
    const auto message = receive (encode (shortHeader, 0x09, {0x01, 0x02, 0x03}));

    uint8_t destination[5] = {};
    // Asking for 5 of 3 bytes copies the 3 there and still returns false. After that, each read
    // fails or gives zero, while a zero-length read succeeds.
    EXPECT_FALSE (message->read (destination, 5));
    EXPECT_THAT (destination, ElementsAreArray ({0x01, 0x02, 0x03, 0x00, 0x00}));
    EXPECT_FALSE (message->read (destination, 1));
    EXPECT_TRUE (message->read (nullptr, 0));
    EXPECT_EQ (message->readByte(), 0);
    EXPECT_EQ (message->readUInt16(), 0);
    EXPECT_EQ (message->readUInt32(), 0u);
}

TEST (RxSysexMsgReaders, ShortTypedReadConsumesWhatIsLeft)
{
    const auto message = receive (encode (shortHeader, 0x09, {0x01, 0x02, 0x03}));

    EXPECT_EQ (message->readByte(), 0x01);
    // Only two bytes are left, so readUInt32 gives 0 but consumes them. The next readByte then
    // finds nothing and gives 0.
    EXPECT_EQ (message->readUInt32(), 0u);
    EXPECT_EQ (message->readByte(), 0);
}

struct StringCase
{
    std::string name;
    Bytes payload;
    // The result of each readString call, in order.
    std::vector<juce::String> expected;
    // The byte readByte() gives after the strings.
    uint8_t next;
};

class ReadString : public ::testing::TestWithParam<StringCase>
{
};

TEST_P (ReadString, ReadsUpToZeroAndKeepsAtMost1023Characters)
{
    const auto& c = GetParam();
    const auto message = receive (encode (shortHeader, 0x02, c.payload));
    ASSERT_TRUE (message->isComplete());

    // readString consumes through the zero byte and treats each byte as a Latin-1 character. At
    // the end of the payload it returns an empty string.
    for (const auto& text : c.expected)
        EXPECT_EQ (message->readString(), text);
    EXPECT_EQ (message->readByte(), c.next);
}

// count copies of byte, followed by tail.
Bytes repeated (uint8_t byte, size_t count, Bytes tail)
{
    Bytes bytes (count, byte);
    bytes.insert (bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Texts past 1023 characters are cut there but still consumed up to and including their zero. The
// next byte read is therefore the one after the zero.
INSTANTIATE_TEST_SUITE_P (
    SysexFraming, ReadString,
    ::testing::Values (
        StringCase{"TwoTexts", {'A', 'B', 0, 'C', 'D', 0, 0x42}, {"AB", "CD"}, 0x42},
        StringCase{"EmptyText", {0, 'A'}, {""}, 'A'},
        StringCase{"NoZeroReadsToTheEnd", {'A', 'B', 'C'}, {"ABC", ""}, 0},
        StringCase{"EmptyPayload", {}, {""}, 0},
        StringCase{
            "BytesAreLatin1Characters", {0xE9, 0x7F, 0}, {juce::String::charToString (0xE9) + "\x7F"}, 0},
        StringCase{
            "Exactly1023", repeated ('y', 1023, {0, 'Z'}), {juce::String::repeatedString ("y", 1023)}, 'Z'},
        StringCase{
            "1024IsCut", repeated ('y', 1024, {0, 'Z'}), {juce::String::repeatedString ("y", 1023)}, 'Z'},
        StringCase{"1500IsCutAndConsumedToTheZero",
                   repeated ('x', 1500, {0, 0x42}),
                   {juce::String::repeatedString ("x", 1023)},
                   0x42},
        StringCase{
            "LongWithoutZeroIsCut", repeated ('x', 1500, {}), {juce::String::repeatedString ("x", 1023)}, 0}),
    [] (const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

TEST (SysexFramingRoundTrip, RandomPayloadsSurviveAnySplitting)
{
    // A fixed seed makes any failing iteration repeat on every run.
    std::mt19937 random (20240611);
    auto uniform = [&random] (int low, int high)
    { return std::uniform_int_distribution<int> (low, high) (random); };

    for (int iteration = 0; iteration < 600; ++iteration)
    {
        KestrelHeader header;
        // Odd iterations use the long form. Each id byte stays within 0..0x7F, and the short id
        // starts at 1.
        header.longManufacturerId = iteration % 2 == 1;
        header.manufacturerId = header.longManufacturerId
                                    ? static_cast<uint16_t> ((uniform (0, 0x7F) << 8) | uniform (0, 0x7F))
                                    : static_cast<uint16_t> (uniform (1, 0x7F));
        header.deviceId = static_cast<uint8_t> (uniform (0, 0x7F));
        header.familyId = static_cast<uint8_t> (uniform (0, 0x7F));
        header.productId = static_cast<uint8_t> (uniform (0, 0x7F));
        const auto command = static_cast<uint8_t> (uniform (0, 0x7F));

        Bytes payload (static_cast<size_t> (uniform (0, 300)));
        for (auto& byte : payload)
            byte = static_cast<uint8_t> (uniform (0, 255));

        SCOPED_TRACE ("iteration " + std::to_string (iteration) + ", payload " +
                      std::to_string (payload.size()));

        kvt::KestrelTxSysexMsg outgoing (header, command);
        // Chunks of 0 to 20 bytes, zero-length appends included, split groups at random points.
        for (size_t sent = 0; sent < payload.size();)
        {
            const auto chunk =
                std::min<size_t> (payload.size() - sent, static_cast<size_t> (uniform (0, 20)));
            outgoing.append (payload.data() + sent, static_cast<uint32_t> (chunk));
            sent += chunk;
        }
        outgoing.finish();

        const Bytes frame = frameOf (outgoing);
        const size_t headerSize = header.longManufacturerId ? 8 : 6;
        // Length = header + payload + one leading byte per started group of seven, (n + 6) / 7, +
        // checksum + 0xF7. For 8 bytes in short form: 6 + 8 + 2 + 2 = 18.
        ASSERT_EQ (frame.size(), headerSize + payload.size() + (payload.size() + 6) / 7 + 2);
        // Every byte between 0xF0 and 0xF7 must have its top bit clear.
        for (size_t i = 1; i + 1 < frame.size(); ++i)
            ASSERT_LT (frame[i], 0x80) << "byte " << i;

        kvt::KestrelRxSysexMsg incoming;
        for (size_t fed = 0; fed < frame.size();)
        {
            // The reader gets chunks of 1 to 40 bytes.
            const auto chunk = std::min<size_t> (frame.size() - fed, static_cast<size_t> (uniform (1, 40)));
            incoming.append (frame.data() + fed, static_cast<uint32_t> (chunk));
            fed += chunk;
        }

        ASSERT_TRUE (incoming.isComplete());
        EXPECT_EQ (incoming.getHeaderSize(), headerSize);
        EXPECT_EQ (incoming.getCommand(), command);
        ASSERT_EQ (payloadOf (incoming), payload);
    }
}

// ---------------------------------------------------------------------------

TEST (SysexException, DescriptionOfEachType)
{
    // Types 0 to 3 each have their own text, while 4 and -1 fall outside them and get the generic
    // one. getType returns the value given.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "MIDI SysEx message is incomplete"},
        {1, "MIDI SysEx message is corrupt"},
        {2, "MIDI SysEx message contains an invalid header"},
        {3, "The system reported an error in a SysEx message"},
        {4, "MIDI SysEx exception"},
        {-1, "MIDI SysEx exception"},
    };

    for (const auto& [type, text] : cases)
    {
        const kvt::SysexException exception (static_cast<kvt::SysexErrorType> (type));
        EXPECT_STREQ (exception.getDescription(), text) << "type " << type;
        EXPECT_EQ (static_cast<int32_t> (exception.getType()), type);
    }
}

} // namespace
