/*
 * Tests BinFile's reading of firmware images. After scanBlocks finds the records, readChunk
 * returns bytes from one block at a time and moves the caller's address to where the next read
 * should start, or to the end mark. countBytesInRange sums the block bytes in an inclusive address
 * range. Images come from FirmwareImageBuilder or are built by hand, and are read from memory
 * through MemoryImage or through ScriptedStream, which can cut delivery short, refuse seeks or
 * claim to hold more than it does. Table cases list each readChunk call as a ChunkStep, and
 * runSteps checks the count, the returned address and the bytes of each call in order.
 */
#include "firmware/BinFile.h"
#include "firmware/BinFileException.h"
#include "tests/support/FirmwareImageBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
// Exact texts that BinFileException::what() gives when scanBlocks (this one) or readChunk (the
// next one) runs out of stream; expectBinFileError compares them with EXPECT_STREQ, so they must
// match character for character.
constexpr const char* scanTruncatedText = "Unexpected end of file encoutered";
constexpr const char* readTruncatedText = "Unexpected end of file encountered";
// The image starts with a 4-byte signature, and each record has an 8-byte header: a big-endian
// 32-bit address, then a 32-bit length, as the hand-built images below lay them out.
constexpr int64_t signatureSize = 4;
constexpr int64_t recordHeaderSize = 8;

// Reinterprets an unsigned address as the int32_t that readChunk takes and hands back, e.g.
// 0xFFFFFF00 becomes -256 and 0xFFFFFFFF becomes -1, which the tables use as the end mark.
int32_t asSigned (uint32_t address)
{
    return static_cast<int32_t> (address);
}

// Writes the most significant byte first, so 0x00000010 appends 00 00 00 10.
void appendBigEndian (std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back (static_cast<uint8_t> (value >> shift));
}

// An image in memory read the way the programming sequence reads it.
struct MemoryImage
{
    // Initialisation follows declaration order, so bytes is filled before stream points at
    // bytes.data(); false tells MemoryInputStream to read that buffer in place instead of copying
    // it.
    explicit MemoryImage (std::vector<uint8_t> imageBytes)
        : bytes (std::move (imageBytes))
        , stream (bytes.data(), bytes.size(), false)
        , reader (stream)
    {
    }

    // Owns the image; stream and reader both depend on it, so it must stay declared first.
    std::vector<uint8_t> bytes;
    juce::MemoryInputStream stream;
    BinFile reader;
};

// A stream that misbehaves the ways a real one might: it can stop delivering
// bytes at a position, refuse seeks, or claim a length far beyond what it
// holds (unheld bytes read as 0). It counts seeks, so a test can tell when the
// reader searched.
class ScriptedStream : public juce::InputStream
{
public:
    // The content becomes the segment at offset 0, and the claimed length starts as its size.
    explicit ScriptedStream (std::vector<uint8_t> content)
        : totalLength (static_cast<int64_t> (content.size()))
    {
        segments[0] = std::move (content);
    }

    // Adds bytes at a far offset without storing the bytes between; a later segment hides an
    // earlier one from its own offset on.
    void place (int64_t offset, std::vector<uint8_t> content) { segments[offset] = std::move (content); }
    void setTotalLength (int64_t length) { totalLength = length; }
    // Limits what read delivers without changing getTotalLength or isExhausted, so the stream
    // still claims the bytes it no longer yields.
    void stopDeliveringAt (int64_t position) { deliveryEnd = position; }
    void refuseSeeks() { seeksRefused = true; }
    int getSeekCount() const { return seekCount; }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return position; }

    // Every call is counted, refused or not; an accepted position is clamped into [0,
    // totalLength].
    bool setPosition (juce::int64 newPosition) override
    {
        ++seekCount;

        if (seeksRefused)
            return false;

        position = juce::jlimit<int64_t> (0, totalLength, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        // Delivery stops at the claimed length or the delivery limit, whichever comes first. For
        // example, with a limit of 20, position 12 and maxBytes 16, count is 8. The max with 0
        // keeps count from going negative once position is past the end.
        const auto end = std::min (totalLength, deliveryEnd);
        const auto count =
            static_cast<int> (std::max<int64_t> (0, std::min<int64_t> (maxBytes, end - position)));

        for (int i = 0; i < count; ++i)
            static_cast<uint8_t*> (destination)[i] = byteAt (position + i);

        position += count;
        return count;
    }

private:
    // upper_bound finds the first segment starting after offset, so the one before it is the
    // segment that could hold offset. An offset before every segment, or past a segment's end,
    // reads as 0.
    uint8_t byteAt (int64_t offset) const
    {
        auto segment = segments.upper_bound (offset);

        if (segment == segments.begin())
            return 0;

        --segment;
        const auto index = offset - segment->first;
        return index < static_cast<int64_t> (segment->second.size())
                   ? segment->second[static_cast<size_t> (index)]
                   : 0;
    }

    std::map<int64_t, std::vector<uint8_t>> segments;
    int64_t totalLength;
    int64_t deliveryEnd = std::numeric_limits<int64_t>::max();
    int64_t position = 0;
    int seekCount = 0;
    bool seeksRefused = false;
};

// An action that returns normally records a non-fatal failure. Any exception other than
// BinFileException passes up to gtest, which reports it.
template <typename Action> void expectBinFileError (Action action, const char* expectedText)
{
    try
    {
        action();
        ADD_FAILURE() << "no BinFileException, expected \"" << expectedText << "\"";
    }
    catch (const BinFileException& e)
    {
        EXPECT_STREQ (e.what(), expectedText);
    }
}

// One readChunk call: the address passed in, the count returned and the
// address handed back.
struct ChunkStep
{
    // Unsigned, so the tables can write addresses near the top of the space as plain hex.
    uint32_t entry;
    int count;
    // Signed, because readChunk hands back -1 when nothing is left.
    int32_t exit;
};

struct ChunkCase
{
    const char* name;
    std::vector<uint8_t> image;
    int maxLength;
    std::vector<ChunkStep> steps;
};

// Calls readChunk once per step, passing the address from the step. It checks the count, the
// updated address, and that each byte equals FirmwareImageBuilder::patternByte of its own address.
// The ASSERTs return only from runSteps, so the calling test goes on to its next case.
void runSteps (BinFile& reader, int maxLength, const std::vector<ChunkStep>& steps)
{
    std::vector<uint8_t> buffer (static_cast<size_t> (maxLength));

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String::formatted ("read at 0x%X", step.entry).toStdString());
        auto address = asSigned (step.entry);
        // Zeroing the buffer stops bytes left over from the previous step from passing the pattern
        // check by chance.
        std::fill (buffer.begin(), buffer.end(), uint8_t{0});

        const auto count = reader.readChunk (address, buffer.data(), maxLength);

        ASSERT_EQ (count, step.count);
        EXPECT_EQ (address, step.exit);

        for (int i = 0; i < count; ++i)
            ASSERT_EQ (buffer[static_cast<size_t> (i)],
                       FirmwareImageBuilder::patternByte (uint64_t{step.entry} + static_cast<uint64_t> (i)))
                << "byte " << i;
    }
}

TEST (BinFileTest, SequentialReadsFollowTheBlocks)
{
    // A chunk never crosses a block end, even when the next block starts at the very next address.
    // A read outside any block returns 0 and moves the address to the next block's start, or to -1
    // after the last block. In the first case the block is 1000 = 0x3E8 bytes, so it ends at
    // 0x13E8 and the fourth chunk is 0x13E8 - 0x1300 = 232 bytes. In the second case the first
    // block's 300 = 0x12C bytes give a second chunk of 0x12C - 0x100 = 44.
    const ChunkCase cases[] = {
        {"one block, chunks cut at its end",
         FirmwareImageBuilder().record (0x1000, 1000).build(),
         256,
         {{0x1000, 256, 0x1100},
          {0x1100, 256, 0x1200},
          {0x1200, 256, 0x1300},
          {0x1300, 232, 0x13E8},
          {0x13E8, 0, -1}}},
        {"contiguous blocks still end each chunk at the block end",
         FirmwareImageBuilder().record (0x0000, 300).record (0x012C, 500).build(),
         256,
         {{0x0000, 256, 0x0100},
          {0x0100, 44, 0x012C},
          {0x012C, 256, 0x022C},
          {0x022C, 244, 0x0320},
          {0x0320, 0, -1}}},
        {"reads before the first block and in gaps move to the next block",
         FirmwareImageBuilder().record (0x100, 16).record (0x200, 16).build(),
         256,
         {{0x000, 0, 0x100}, {0x100, 16, 0x110}, {0x110, 0, 0x200}, {0x200, 16, 0x210}, {0x210, 0, -1}}},
        {"an empty record in a gap is passed over",
         FirmwareImageBuilder().record (0x100, 16).record (0x180, 0).record (0x200, 16).build(),
         256,
         {{0x100, 16, 0x110}, {0x110, 0, 0x200}, {0x200, 16, 0x210}, {0x210, 0, -1}}},
        {"an empty record where the next block starts is passed over",
         FirmwareImageBuilder().record (0x100, 16).record (0x110, 0).record (0x110, 16).build(),
         256,
         {{0x100, 16, 0x110}, {0x110, 16, 0x120}, {0x120, 0, -1}}},
        {"an empty last record yields nothing",
         FirmwareImageBuilder().record (0x100, 16).record (0x400, 0).raw ({0x00}).build(),
         256,
         {{0x100, 16, 0x110}, {0x110, 0, -1}}},
        {"a file of signature and 8 bytes has no blocks",
         FirmwareImageBuilder().raw ({0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10}).build(),
         256,
         {{0x0, 0, -1}}},
        {"nine bytes after the last record are a record",
         FirmwareImageBuilder().record (0x100, 16).record (0x300, 1).build(),
         256,
         {{0x100, 16, 0x110}, {0x110, 0, 0x300}, {0x300, 1, 0x301}, {0x301, 0, -1}}},
        {"records out of order are all read",
         FirmwareImageBuilder().record (0x200, 16).record (0x100, 16).build(),
         256,
         {{0x000, 0, 0x100}, {0x100, 16, 0x110}, {0x110, 0, 0x200}, {0x200, 16, 0x210}, {0x210, 0, -1}}},
        {"a block ending at the top of the address space ends the data",
         FirmwareImageBuilder().record (0xFFFFFF00, 0x100).build(),
         256,
         {{0x0, 0, asSigned (0xFFFFFF00)}, {0xFFFFFF00, 256, -1}}},
        {"a block running past the top yields only the bytes that have an address",
         FirmwareImageBuilder().record (0xFFFFFFF0, 0x20).build(),
         256,
         {{0xFFFFFFF0, 16, -1}}},
        {"the top address is the end mark and cannot be read from",
         FirmwareImageBuilder().record (0xFFFFFFF0, 0x10).build(),
         15,
         {{0xFFFFFFF0, 15, -1}, {0xFFFFFFFF, 0, -1}}},
        {"a block starting at the top address lies beyond the end mark",
         FirmwareImageBuilder().record (0x100, 1).record (0xFFFFFFFF, 1).build(),
         256,
         {{0x100, 1, 0x101}, {0x101, 0, -1}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Checks the table itself: each step must start at the address the previous step handed
        // back, as a caller following readChunk would.
        for (size_t i = 1; i < c.steps.size(); ++i)
            ASSERT_EQ (asSigned (c.steps[i].entry), c.steps[i - 1].exit)
                << "the table's reads must follow on";

        MemoryImage image (c.image);
        // scanBlocks must run before readChunk; every test here scans first.
        image.reader.scanBlocks();
        runSteps (image.reader, c.maxLength, c.steps);
    }
}

// Reads may start anywhere in a block, and in any order. 0x13E0 gets the 8 bytes up to the end at
// 0x13E8, and 0x2010 gets 0x2064 - 0x2010 = 84. An address in the gap before a block, or between
// blocks, moves to that block's start. An address after the last block gives -1.
TEST (BinFileTest, ReadsAnywhereInABlockStayInsideIt)
{
    MemoryImage image (FirmwareImageBuilder().record (0x1000, 1000).record (0x2000, 100).build());
    image.reader.scanBlocks();

    runSteps (image.reader, 256,
              {{0x1010, 256, 0x1110},
               {0x13E0, 8, 0x13E8},
               {0x1000, 256, 0x1100},
               {0x2010, 84, 0x2064},
               {0x13E7, 1, 0x13E8},
               {0x1200, 256, 0x1300},
               {0x0FFF, 0, 0x1000},
               {0x1500, 0, 0x2000},
               {0x2064, 0, -1},
               {0x3000, 0, -1}});
}

// Up to 8 bytes after the last record are too short to be a record header and are dropped; the
// "nine bytes" case above shows that one more byte is read as a record.
TEST (BinFileTest, TrailingBytesOfEightOrFewerAreIgnored)
{
    for (size_t trailing = 0; trailing <= 8; ++trailing)
    {
        SCOPED_TRACE (trailing);
        MemoryImage image (
            FirmwareImageBuilder().record (0x100, 16).raw (std::vector<uint8_t> (trailing, 0xAA)).build());

        image.reader.scanBlocks();
        runSteps (image.reader, 256, {{0x100, 16, 0x110}, {0x110, 0, -1}});
    }
}

// Built by hand instead of with the builder, so the data is not the address pattern; the test
// checks that readChunk copies the file's data bytes verbatim.
TEST (BinFileTest, ChunksAreTheImageFileBytes)
{
    const std::vector<uint8_t> data{0x12, 0x34, 0x56, 0x78, 0x9A};
    std::vector<uint8_t> file{0x00, 0x5C, 0x00, 0x05, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x05};
    file.insert (file.end(), data.begin(), data.end());
    MemoryImage image (file);
    image.reader.scanBlocks();

    int32_t address = 0x4000;
    std::vector<uint8_t> buffer (16);
    const auto count = image.reader.readChunk (address, buffer.data(), 16);

    ASSERT_EQ (count, 5);
    EXPECT_EQ (std::vector<uint8_t> (buffer.begin(), buffer.begin() + count), data);
    EXPECT_EQ (address, 0x4005);
}

// Each image ends before a record's declared data does. The scan must find this itself and raise,
// including when the declared length is 0xFFFFFFFF. A two-byte file, shorter than the four-byte
// signature, is refused the same way.
TEST (BinFileTest, ScanRefusesAnImageThatEndsInsideARecord)
{
    const struct
    {
        const char* name;
        std::vector<uint8_t> image;
    } cases[] = {
        {"data cut short", FirmwareImageBuilder().truncatedRecord (0x1000, 100, 40).build()},
        {"last record one byte short",
         FirmwareImageBuilder().record (0x0, 16).truncatedRecord (0x100, 16, 15).build()},
        {"header and one byte of a longer record",
         FirmwareImageBuilder().truncatedRecord (0x100, 2, 1).build()},
        {"declared length of 0xFFFFFFFF",
         FirmwareImageBuilder().truncatedRecord (0x100, 0xFFFFFFFF, 16).build()},
        {"file shorter than the signature", {0x00, 0x5C}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MemoryImage image (c.image);
        expectBinFileError ([&] { image.reader.scanBlocks(); }, scanTruncatedText);
    }
}

// Scan failures from the stream are reported with the same truncation text as a short file.
TEST (BinFileTest, ScanRaisesWhenTheStreamFails)
{
    const auto image = FirmwareImageBuilder().record (0x100, 16).record (0x200, 16).build();

    {
        SCOPED_TRACE ("seek refused");
        ScriptedStream stream (image);
        // With seeks refused from the start, the scan cannot step past a record's data, and it
        // must raise instead of returning a partial block list.
        stream.refuseSeeks();
        BinFile reader (stream);
        expectBinFileError ([&] { reader.scanBlocks(); }, scanTruncatedText);
    }
    {
        SCOPED_TRACE ("stream stops inside a record header");
        ScriptedStream stream (image);
        // 4 + 8 + 16 + 4 = 32 stops delivery four bytes into the second record's header. That
        // header starts at 28. The claimed length still covers the whole image.
        stream.stopDeliveringAt (signatureSize + recordHeaderSize + 16 + 4);
        BinFile reader (stream);
        expectBinFileError ([&] { reader.scanBlocks(); }, scanTruncatedText);
    }
}

TEST (BinFileTest, StreamThatStopsInsideABlockRaisesInsteadOfRepeatingTheAddress)
{
    ScriptedStream stream (FirmwareImageBuilder().record (0x1000, 1000).build());
    // Only the first 300 data bytes can be delivered, though the header declares 1000.
    stream.stopDeliveringAt (signatureSize + recordHeaderSize + 300);
    BinFile reader (stream);
    reader.scanBlocks();

    // 256 + 44 = 300 bytes arrive before delivery stops, leaving the address at 0x112C.
    runSteps (reader, 256, {{0x1000, 256, 0x1100}, {0x1100, 44, 0x112C}});

    std::vector<uint8_t> buffer (256);
    int32_t address = 0x112C;
    // The stream now yields nothing. Returning 0 with the address left at 0x112C would make a
    // caller loop forever, so readChunk must raise.
    expectBinFileError ([&] { reader.readChunk (address, buffer.data(), 256); }, readTruncatedText);
}

TEST (BinFileTest, SeekRefusedWhenMovingToAnotherBlockRaises)
{
    ScriptedStream stream (FirmwareImageBuilder().record (0x100, 16).record (0x200, 16).build());
    BinFile reader (stream);
    reader.scanBlocks();
    // Seeks are refused only after the scan succeeds, so only readChunk's own seeks are affected.
    stream.refuseSeeks();

    // Reads that continue in the same block need no seek, so they still succeed.
    runSteps (reader, 8, {{0x100, 8, 0x108}, {0x108, 8, 0x110}});

    std::vector<uint8_t> buffer (8);
    int32_t address = 0x200;
    // Moving to the block at 0x200 needs a seek, so this read meets the refusal.
    expectBinFileError ([&] { reader.readChunk (address, buffer.data(), 8); }, readTruncatedText);
}

TEST (BinFileTest, ContinuingReadsNeitherSearchNorSeek)
{
    {
        SCOPED_TRACE ("one block");
        ScriptedStream stream (FirmwareImageBuilder().record (0x1000, 1000).build());
        BinFile reader (stream);
        reader.scanBlocks();
        // The reads below are compared against the seek count left by the scan alone.
        const auto seeksAfterScan = stream.getSeekCount();

        runSteps (
            reader, 256,
            {{0x1000, 256, 0x1100}, {0x1100, 256, 0x1200}, {0x1200, 256, 0x1300}, {0x1300, 232, 0x13E8}});

        // None of the four reads, including the first read into the block, may seek.
        EXPECT_EQ (stream.getSeekCount(), seeksAfterScan);
    }
    {
        SCOPED_TRACE ("two contiguous blocks: one seek to the second");
        ScriptedStream stream (FirmwareImageBuilder().record (0x0000, 300).record (0x012C, 500).build());
        BinFile reader (stream);
        reader.scanBlocks();
        const auto seeksAfterScan = stream.getSeekCount();

        runSteps (
            reader, 256,
            {{0x0000, 256, 0x0100}, {0x0100, 44, 0x012C}, {0x012C, 256, 0x022C}, {0x022C, 244, 0x0320}});

        // Exactly one seek is allowed, when reading moves from the first block to the second,
        // although the two blocks are contiguous in the file.
        EXPECT_EQ (stream.getSeekCount(), seeksAfterScan + 1);
    }
}

TEST (BinFileTest, CountBytesInRange)
{
    const auto single = FirmwareImageBuilder().record (0x0180, 0x100).build();
    const auto several =
        FirmwareImageBuilder().record (0x100, 0x10).record (0x180, 0).record (0x200, 0x10).build();
    const auto top = FirmwareImageBuilder().record (0xFFFFFFF0, 0x20).build();

    const struct
    {
        const char* name;
        // A reference to the locals above, which outlive the cases array.
        const std::vector<uint8_t>& image;
        uint32_t first;
        uint32_t last;
        // 64 bits, because a total can pass 0xFFFFFFFF, as the next test shows.
        uint64_t expected;
    } cases[] = {
        {"range overlapping the block's start", single, 0x0100, 0x01FF, 0x80},
        {"range overlapping the block's end", single, 0x0200, 0x02FF, 0x80},
        {"range inside the block", single, 0x0200, 0x020F, 0x10},
        {"range covering the block", single, 0x0000, 0xFFFFFFFF, 0x100},
        {"range touching the first byte", single, 0x0000, 0x0180, 1},
        {"range touching the last byte", single, 0x027F, 0x0300, 1},
        {"range before the block", single, 0x0000, 0x017F, 0},
        {"range after the block", single, 0x0280, 0xFFFFFFFF, 0},
        {"first above last", single, 0x0220, 0x01E0, 0},
        {"sum over blocks, empty record adds nothing", several, 0x0000, 0xFFFF, 0x20},
        {"range ending in the gap", several, 0x0108, 0x01FF, 0x08},
        {"block past the top counts only addressable bytes", top, 0x0, 0xFFFFFFFF, 0x10},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MemoryImage image (c.image);
        image.reader.scanBlocks();
        EXPECT_EQ (image.reader.countBytesInRange (c.first, c.last), c.expected);
    }
}

TEST (BinFileTest, CountBytesInRangeExceedsThirtyTwoBits)
{
    // Two overlapping records, one spanning the whole address space; the data
    // is never read, so the stream only claims to hold it.
    std::vector<uint8_t> head{0x00, 0x5C, 0x00, 0x05};
    // The same four signature bytes as the other hand-built images, then a record at address 0
    // with length 0xFFFFFFFF.
    appendBigEndian (head, 0x00000000);
    appendBigEndian (head, 0xFFFFFFFF);
    std::vector<uint8_t> second;
    appendBigEndian (second, 0x10);
    appendBigEndian (second, 0x20);
    // The second header lies right after the first record's 0xFFFFFFFF data bytes: 4 + 8 +
    // 0xFFFFFFFF.
    const int64_t secondOffset = signatureSize + recordHeaderSize + 0xFFFFFFFFll;

    ScriptedStream stream (head);
    stream.place (secondOffset, second);
    // Claims the second record's 0x20 data bytes too, so the scan finds a complete image; the
    // unheld bytes would read as 0.
    stream.setTotalLength (secondOffset + recordHeaderSize + 0x20);
    BinFile reader (stream);
    reader.scanBlocks();

    // Overlapping blocks are each counted in full, and the sum must not wrap at 32 bits:
    // 0xFFFFFFFF + 0x20.
    EXPECT_EQ (reader.countBytesInRange (0, 0xFFFFFFFF), 0xFFFFFFFFull + 0x20);
}

// Blank means each of the first count bytes is 0xFF. Bytes beyond count are not looked at, and a
// count of 0 is blank even with a null pointer.
TEST (BinFileTest, IsBlank)
{
    const auto blankWithOneByte = [] (size_t index, uint8_t value)
    {
        std::vector<uint8_t> bytes (256, 0xFF);
        bytes[index] = value;
        return bytes;
    };

    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int count;
        bool expected;
    } cases[] = {
        {"256 bytes of 0xFF", std::vector<uint8_t> (256, 0xFF), 256, true},
        {"0xFE first", blankWithOneByte (0, 0xFE), 256, false},
        {"0xFE in the middle", blankWithOneByte (128, 0xFE), 256, false},
        {"0x00 last", blankWithOneByte (255, 0x00), 256, false},
        {"differing byte beyond count", blankWithOneByte (255, 0x00), 255, true},
        {"count of 0", {0x00}, 0, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (BinFile::isBlank (c.bytes.data(), c.count), c.expected);
    }

    EXPECT_TRUE (BinFile::isBlank (nullptr, 0));
}

// Random images read from address 0 until the end mark: every byte of the
// image comes back once, at its address, and no chunk crosses a block end.
TEST (BinFileTest, RandomImagesReadBackEveryByteOnce)
{
    // A fixed seed makes each round repeatable, so a failing round number from SCOPED_TRACE can be
    // replayed.
    std::mt19937 random (20240517);

    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE (round);

        struct Block
        {
            uint32_t address;
            uint32_t length;
        };

        std::vector<Block> blocks;
        std::map<uint32_t, uint8_t> expected;
        std::vector<uint8_t> imageBytes{0x00, 0x5C, 0x00, 0x05};
        // Start addresses stay below 0x10000 + 8 × (700 + 5000), far from the top of the address
        // space. So no block reaches the end mark, and address arithmetic cannot wrap.
        uint32_t address = std::uniform_int_distribution<uint32_t> (0, 0x10000) (random);
        const auto blockCount = std::uniform_int_distribution<int> (0, 8) (random);

        for (int b = 0; b < blockCount; ++b)
        {
            const auto lengthPick = std::uniform_int_distribution<int> (0, 9) (random);
            // About one block in ten is empty.
            const auto length =
                lengthPick == 0 ? 0u : std::uniform_int_distribution<uint32_t> (1, 700) (random);
            appendBigEndian (imageBytes, address);
            appendBigEndian (imageBytes, length);

            for (uint32_t i = 0; i < length; ++i)
            {
                const auto byte = static_cast<uint8_t> (random());
                imageBytes.push_back (byte);
                expected[address + i] = byte;
            }

            blocks.push_back ({address, length});
            // About one gap in three is 0, making the block contiguous with the next.
            const auto gap = std::uniform_int_distribution<int> (0, 2) (random) == 0
                                 ? 0u
                                 : std::uniform_int_distribution<uint32_t> (1, 5000) (random);
            address += length + gap;
        }

        // 0 to 8 trailing bytes, which the reader must ignore.
        const auto trailing = std::uniform_int_distribution<size_t> (0, 8) (random);
        for (size_t i = 0; i < trailing; ++i)
            imageBytes.push_back (static_cast<uint8_t> (random()));

        MemoryImage image (imageBytes);
        image.reader.scanBlocks();

        const auto maxLength = std::uniform_int_distribution<int> (1, 300) (random);
        std::vector<uint8_t> buffer (static_cast<size_t> (maxLength));
        std::set<uint32_t> seen;
        // A bound on calls. Each read that returns data returns at least one byte, so there are at
        // most expected.size() of those. Zero-count moves come at most once per block, plus the
        // final move to the end.
        const auto callLimit = expected.size() + blocks.size() + 1;
        size_t calls = 0;
        int32_t next = 0;

        while (next != BinFile::endOfData)
        {
            ASSERT_LT (calls++, callLimit) << "reading does not end";
            const auto chunkAddress = static_cast<uint32_t> (next);
            const auto count = image.reader.readChunk (next, buffer.data(), maxLength);

            ASSERT_GE (count, 0);
            ASSERT_LE (count, maxLength);

            if (count == 0)
            {
                // A read that returns nothing must move the address forward or end, or the loop
                // would never finish.
                ASSERT_TRUE (next == BinFile::endOfData || static_cast<uint32_t> (next) > chunkAddress);
                continue;
            }

            // No block reaches the top, so a read that returns data always hands back the next
            // address and never the end mark.
            ASSERT_EQ (static_cast<uint32_t> (next), chunkAddress + static_cast<uint32_t> (count));
            // The chunk must lie within one block, measured in 64 bits so the block end cannot
            // wrap.
            const auto inOneBlock =
                std::any_of (blocks.begin(), blocks.end(),
                             [&] (const Block& block)
                             {
                                 return chunkAddress >= block.address &&
                                        uint64_t{chunkAddress} + static_cast<uint64_t> (count) <=
                                            uint64_t{block.address} + block.length;
                             });
            ASSERT_TRUE (inOneBlock) << "chunk at " << chunkAddress << " crosses a block end";

            for (int i = 0; i < count; ++i)
            {
                const auto byteAddress = chunkAddress + static_cast<uint32_t> (i);
                // The set catches any address returned twice, and the map any address outside
                // every block.
                ASSERT_TRUE (seen.insert (byteAddress).second) << "address " << byteAddress << " read twice";
                ASSERT_EQ (expected.count (byteAddress), 1u) << "address " << byteAddress << " holds no data";
                ASSERT_EQ (buffer[static_cast<size_t> (i)], expected[byteAddress])
                    << "at address " << byteAddress;
            }
        }

        EXPECT_EQ (seen.size(), expected.size());
        EXPECT_EQ (image.reader.countBytesInRange (0, 0xFFFFFFFF), expected.size());

        // The range may start anywhere up to the end of the last gap, and may end up to one past
        // it.
        const auto first = std::uniform_int_distribution<uint32_t> (0, address) (random);
        const auto last = std::uniform_int_distribution<uint32_t> (first, address + 1) (random);
        const auto inRange =
            std::count_if (expected.begin(), expected.end(),
                           [&] (const auto& entry) { return entry.first >= first && entry.first <= last; });
        EXPECT_EQ (image.reader.countBytesInRange (first, last), static_cast<uint64_t> (inRange));
    }
}

} // namespace
