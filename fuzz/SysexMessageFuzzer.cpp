// Device replies from arbitrary bytes: decoding must end complete, incomplete
// or with a SysexException, never crash; the same bytes fed in pieces must
// give the same message; and the typed readers must hand out exactly the
// decoded payload, never a byte past it. In the other direction, any payload
// under any 7-bit header must survive packing and decoding unchanged.
//
// Input: one control byte (piece size, header form), then the bytes.

#include "device/KestrelRxSysexMsg.h"
#include "device/KestrelTxSysexMsg.h"
#include "device/SysexException.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Everything a receiving message shows of itself from the outside.
struct DecodedMessage
{
    std::optional<kvt::SysexErrorType> failure;
    bool complete = false;
    uint32_t headerSize = 0;
    Bytes payload;

    bool operator== (const DecodedMessage& other) const
    {
        return failure == other.failure && complete == other.complete && headerSize == other.headerSize &&
               payload == other.payload;
    }
};

// Feeds the bytes in pieces of pieceSize (all at once for 0) and stops at the
// first exception, as the MIDI input callback does.
DecodedMessage decode (kvt::KestrelRxSysexMsg& message, const uint8_t* bytes, size_t size, size_t pieceSize)
{
    DecodedMessage decoded;

    try
    {
        if (pieceSize == 0)
        {
            message.append (bytes, (uint32_t)size);
        }
        else
        {
            for (size_t offset = 0; offset < size; offset += pieceSize)
                message.append (bytes + offset, (uint32_t)std::min (pieceSize, size - offset));
        }
    }
    catch (const kvt::SysexException& e)
    {
        decoded.failure = e.getType();
        fuzzCheck (e.getType() == kvt::SysexErrorType::Corrupt ||
                       e.getType() == kvt::SysexErrorType::Incomplete,
                   "decoding raised a SysexException of an unexpected type");
    }

    decoded.complete = message.isComplete();
    decoded.headerSize = message.getHeaderSize();
    decoded.payload.assign (message.getData(), message.getData() + message.getDataSize());
    return decoded;
}

uint32_t bigEndian (const Bytes& bytes, size_t offset, size_t count)
{
    uint32_t value = 0;

    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[offset + i];

    return value;
}

// Walks the payload with a mix of readers chosen by `script`, comparing every
// value with the payload read directly, then reads once more at the end.
void checkReaders (kvt::KestrelRxSysexMsg& message, const Bytes& payload, const uint8_t* script,
                   size_t scriptSize)
{
    size_t position = 0;

    for (size_t step = 0;; ++step)
    {
        const bool wasAtEnd = position >= payload.size();
        const size_t remaining = payload.size() - position;
        const uint8_t choice = scriptSize > 0 ? script[step % scriptSize] : (uint8_t)step;

        switch (choice % 5)
        {
        case 0:
            fuzzCheck (message.readByte() == (remaining >= 1 ? payload[position] : 0), "readByte");
            position += std::min<size_t> (1, remaining);
            break;

        case 1:
            fuzzCheck (message.readUInt16() == (remaining >= 2 ? bigEndian (payload, position, 2) : 0),
                       "readUInt16");
            position += std::min<size_t> (2, remaining);
            break;

        case 2:
            fuzzCheck (message.readUInt32() == (remaining >= 4 ? bigEndian (payload, position, 4) : 0),
                       "readUInt32");
            position += std::min<size_t> (4, remaining);
            break;

        case 3:
        {
            const auto text = message.readString();
            const auto zero = std::find (payload.begin() + (long)position, payload.end(), uint8_t{0});
            const auto textBytes = (size_t)(zero - payload.begin()) - position;
            const auto kept = std::min<size_t> (textBytes, kvt::RxSysexMsg::maxStringLength);

            fuzzCheck ((size_t)text.length() == kept, "readString length");

            for (size_t i = 0; i < kept; ++i)
                fuzzCheck (text[(int)i] == (juce::juce_wchar)payload[position + i], "readString character");

            position += textBytes + (zero != payload.end() ? 1 : 0);
            break;
        }

        default:
        {
            const size_t wanted = 1 + (choice >> 4);
            uint8_t destination[16] = {};
            fuzzCheck (message.read (destination, (uint32_t)wanted) == (remaining >= wanted), "read result");

            const auto copied = std::min (wanted, remaining);
            fuzzCheck (std::equal (destination, destination + copied, payload.begin() + (long)position),
                       "read bytes");
            position += copied;
            break;
        }
        }

        if (wasAtEnd)
            return;
    }
}

void checkDecoding (const uint8_t* bytes, size_t size, size_t pieceSize)
{
    kvt::KestrelRxSysexMsg whole;
    const auto decoded = decode (whole, bytes, size, 0);

    kvt::KestrelRxSysexMsg inPieces;
    fuzzCheck (decode (inPieces, bytes, size, pieceSize) == decoded,
               "the same bytes fed in pieces decode differently");

    fuzzCheck (decoded.headerSize == 6 || decoded.headerSize == 8, "header size");

    if (!decoded.complete)
    {
        uint8_t byte = 0;
        fuzzCheck (!whole.read (&byte, 1), "an incomplete message can be read");
        fuzzCheck (whole.readUInt32() == 0 && whole.readString().isEmpty(),
                   "an incomplete message yields data");

        try
        {
            whole.getCommand();
        }
        catch (const kvt::SysexException& e)
        {
            fuzzCheck (e.getType() == kvt::SysexErrorType::InvalidHeader, "getCommand raised the wrong type");
        }

        return;
    }

    fuzzCheck (!decoded.failure, "a message that raised is complete");
    fuzzCheck (size >= decoded.headerSize, "a complete message holds more header than it was given");
    fuzzCheck (whole.getCommand() == bytes[decoded.headerSize - 1],
               "the command is not the header's last byte");

    checkReaders (whole, decoded.payload, bytes, size);
}

// Builds a command from the input's first bytes (masked to 7 bits, as a
// header on the wire is) and all of it as payload, then decodes it again.
void checkRoundTrip (const uint8_t* bytes, size_t size, bool longForm, size_t pieceSize)
{
    const auto at = [bytes, size] (size_t i) { return i < size ? (uint8_t)(bytes[i] & 0x7F) : uint8_t{0}; };

    KestrelHeader header;
    header.longManufacturerId = longForm;
    // A short-form identification of 0 would announce the long form.
    header.manufacturerId = longForm ? (uint16_t)((at (0) << 8) | at (1)) : std::max<uint8_t> (1, at (0));
    header.deviceId = at (2);
    header.familyId = at (3);
    header.productId = at (4);
    const auto command = at (5);

    kvt::KestrelTxSysexMsg whole (header, command);
    whole.append (bytes, (uint32_t)size);
    whole.finish();

    kvt::KestrelTxSysexMsg inPieces (header, command);
    for (size_t offset = 0; offset < size; offset += std::max<size_t> (pieceSize, 1))
        inPieces.append (bytes + offset, (uint32_t)std::min (std::max<size_t> (pieceSize, 1), size - offset));
    inPieces.finish();

    const Bytes frame (whole.getData(), whole.getData() + whole.getDataSize());
    fuzzCheck (frame == Bytes (inPieces.getData(), inPieces.getData() + inPieces.getDataSize()),
               "the same payload appended in pieces packs differently");

    const size_t headerSize = longForm ? 8 : 6;
    fuzzCheck (frame.size() == headerSize + size + (size + 6) / 7 + 2, "frame length");
    fuzzCheck (frame.front() == 0xF0 && frame.back() == 0xF7, "frame delimiters");
    fuzzCheck (std::all_of (frame.begin() + 1, frame.end() - 1, [] (uint8_t b) { return b < 0x80; }),
               "a frame byte has its top bit set");

    kvt::KestrelRxSysexMsg received;
    const auto decoded = decode (received, frame.data(), frame.size(), pieceSize);
    fuzzCheck (decoded.complete && !decoded.failure, "an intact frame does not decode");
    fuzzCheck (decoded.headerSize == headerSize && received.getCommand() == command, "header after decoding");
    fuzzCheck (decoded.payload == Bytes (bytes, bytes + size), "payload after decoding");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const uint8_t control = data[0];
    const size_t pieceSize = control & 0x1F;
    const bool longForm = (control & 0x20) != 0;

    checkDecoding (data + 1, size - 1, pieceSize);
    checkRoundTrip (data + 1, size - 1, longForm, pieceSize);
    return 0;
}
