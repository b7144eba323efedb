// Firmware images from arbitrary bytes: the scan either indexes the records
// or raises BinFileException; reading the whole address space by chunks must
// end, hand out every image byte exactly once and at its own address, and
// never a byte that is not in the file. Random reads inside and next to each
// record must give what the file says too.
//
// Input: two bytes of chunk size (big-endian, 1 to 4096 taken), then the image
// file itself (signature included; the reader does not look at it).

#include "firmware/BinFile.h"
#include "firmware/BinFileException.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr uint64_t addressSpaceEnd = uint64_t{1} << 32;

// A record as the file lays it out, read without the reader under test.
struct Record
{
    uint64_t address = 0;
    uint64_t length = 0;
    size_t dataOffset = 0;

    uint64_t end() const { return std::min (address + length, addressSpaceEnd); }
    bool contains (uint64_t a) const { return a >= address && a < end(); }
};

uint32_t bigEndian (const uint8_t* bytes)
{
    return (uint32_t (bytes[0]) << 24) | (uint32_t (bytes[1]) << 16) | (uint32_t (bytes[2]) << 8) | bytes[3];
}

// The records of the file, or false when one of them runs past its end, which
// the reader refuses.
bool readRecords (const uint8_t* image, size_t size, std::vector<Record>& records)
{
    if (size < 4)
        return false;

    for (size_t position = 4; position + 8 < size;)
    {
        Record record;
        record.address = bigEndian (image + position);
        record.length = bigEndian (image + position + 4);
        record.dataOffset = position + 8;

        if (record.dataOffset + record.length > size)
            return false;

        records.push_back (record);
        position = record.dataOffset + (size_t)record.length;
    }

    return true;
}

// Image bytes with an address, counting each address once however many
// records overlap there.
uint64_t countCoveredAddresses (const std::vector<Record>& records)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;

    for (const auto& record : records)
        if (record.end() > record.address)
            ranges.emplace_back (record.address, record.end());

    std::sort (ranges.begin(), ranges.end());

    uint64_t covered = 0;
    uint64_t reached = 0;

    for (const auto& [start, end] : ranges)
    {
        const auto from = std::max (start, reached);

        if (end > from)
            covered += end - from;

        reached = std::max (reached, end);
    }

    return covered;
}

class ImageReadCheck
{
public:
    ImageReadCheck (const uint8_t* imageToUse, const std::vector<Record>& recordsToUse, int chunkSize)
        : image (imageToUse)
        , records (recordsToUse)
        , maxLength (chunkSize)
        , chunk ((size_t)chunkSize)
    {
    }

    // One readChunk, checked against the file. Returns the count read.
    int read (BinFile& reader, int32_t& address)
    {
        const uint64_t asked = (uint32_t)address;
        const int count = reader.readChunk (address, chunk.data(), maxLength);

        fuzzCheck (count >= 0 && count <= maxLength, "chunk longer than asked for");

        if (count > 0)
            checkChunk (asked, count, address);
        else
            checkMove (asked, address);

        return count;
    }

private:
    // The bytes must be those of a record holding every one of them, and the
    // chunk may end early only where the record does.
    void checkChunk (uint64_t asked, int count, int32_t next) const
    {
        const auto holds = [&] (const Record& record)
        {
            return record.contains (asked) && asked + (uint64_t)count <= record.end() &&
                   std::memcmp (chunk.data(), image + record.dataOffset + (asked - record.address),
                                (size_t)count) == 0 &&
                   (count == maxLength || asked + (uint64_t)count == record.end());
        };

        fuzzCheck (std::any_of (records.begin(), records.end(), holds),
                   "chunk is not the image's data there");

        const auto following = asked + (uint64_t)count;
        fuzzCheck (next == (following < 0xFFFFFFFFu ? (int32_t)(uint32_t)following : BinFile::endOfData),
                   "next address after a chunk");
    }

    // Nothing read: the address lies in no record, and the reader moves on to
    // the lowest record start above it, or reports the end of the data.
    void checkMove (uint64_t asked, int32_t next) const
    {
        fuzzCheck (std::none_of (records.begin(), records.end(),
                                 [&] (const Record& r) { return r.contains (asked); }),
                   "no bytes read at an address the image holds");

        uint64_t lowestStart = addressSpaceEnd;

        for (const auto& record : records)
            if (record.length > 0 && record.address > asked)
                lowestStart = std::min (lowestStart, record.address);

        fuzzCheck (next == (lowestStart < 0xFFFFFFFFu ? (int32_t)(uint32_t)lowestStart : BinFile::endOfData),
                   "next address after an empty read");
    }

    const uint8_t* image;
    const std::vector<Record>& records;
    int maxLength;
    std::vector<uint8_t> chunk;
};

void readEverything (BinFile& reader, ImageReadCheck& check, const std::vector<Record>& records)
{
    const auto covered = countCoveredAddresses (records);
    // Every call either reads a byte or moves to a record's start or the end.
    const auto callLimit = covered + 2 * records.size() + 2;

    uint64_t delivered = 0;
    uint64_t calls = 0;
    int32_t address = 0;

    while (address != BinFile::endOfData)
    {
        fuzzCheck (++calls <= callLimit, "reading the image does not come to an end");

        const uint32_t before = (uint32_t)address;
        delivered += (uint64_t)check.read (reader, address);

        fuzzCheck (address == BinFile::endOfData || (uint32_t)address > before, "the read address went back");
    }

    // The byte at 0xFFFFFFFF shares its address with the end mark and can be
    // handed out only as the tail of a chunk that starts below it.
    fuzzCheck (delivered == covered || delivered + 1 == covered, "not every image byte was read once");
}

void readAroundRecords (BinFile& reader, ImageReadCheck& check, const std::vector<Record>& records)
{
    constexpr size_t recordsToProbe = 64;

    for (size_t i = 0; i < std::min (records.size(), recordsToProbe); ++i)
    {
        const auto& record = records[i];

        for (const auto probe : {record.address - 1, record.address, record.address + record.length / 2,
                                 record.address + record.length})
        {
            if (probe >= 0xFFFFFFFFu)
                continue;

            auto address = (int32_t)(uint32_t)probe;
            check.read (reader, address);
        }
    }
}

void checkCounts (const BinFile& reader, const std::vector<Record>& records)
{
    uint64_t total = 0;

    for (const auto& record : records)
    {
        if (record.end() <= record.address)
            continue;

        total += record.end() - record.address;
        fuzzCheck (reader.countBytesInRange ((uint32_t)record.address, (uint32_t)(record.end() - 1)) >=
                       record.end() - record.address,
                   "a record's own range counts fewer bytes than it holds");
    }

    fuzzCheck (reader.countBytesInRange (0, 0xFFFFFFFFu) == total, "byte count over the whole address space");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    const int chunkSize = 1 + (((data[0] << 8) | data[1]) & 0x0FFF);
    const uint8_t* image = data + 2;
    const size_t imageSize = size - 2;

    std::vector<Record> records;
    const bool readable = readRecords (image, imageSize, records);

    juce::MemoryInputStream stream (image, imageSize, false);
    BinFile reader (stream);

    try
    {
        reader.scanBlocks();
    }
    catch (const BinFileException& e)
    {
        fuzzCheck (!readable, "a readable image was refused");
        fuzzCheck (std::strcmp (e.what(), "Unexpected end of file encoutered") == 0, "scan failure text");
        return 0;
    }

    fuzzCheck (readable, "an image whose records run past its end was accepted");

    ImageReadCheck check (image, records, chunkSize);
    readEverything (reader, check, records);
    readAroundRecords (reader, check, records);
    checkCounts (reader, records);
    return 0;
}
