// The programming sequence against a device that answers each command as the
// input says and offers the memory map the input gives. Whatever the replies,
// the run must end in bounded time with "Update failed" or "Update is
// complete" last, keep its progress within 0 to 1 (or -1) and never going
// back, never write outside the regions the map offers, report every failure
// by throwing CommException or BinFileException, and report success only when
// the device holds every image byte the offered regions cover. When the
// device answers everything as it should, only the map decides: a map that
// cannot be followed fails with CommException before anything is written, one
// whose regions hold no byte of the image fails with BinFileException before
// anything is written, and any other succeeds.
//
// The emulator sits on a SynchronousDeviceLink: every reply, or the lack of
// one, is known when the command has been sent, so an input takes well under
// a millisecond even when the device stays silent. The device's own regions
// are the image's records, and it takes any block size.
//
// Input: one byte choosing the product and its mode; one byte N and N reply
// choices, one for each command from the first on (commands beyond them are
// answered normally); then the memory map reply's payload.

#include "device/CommException.h"
#include "device/DeviceProtocol.h"
#include "device/KestrelRxSysexMsg.h"
#include "device/MidiTargetDevice.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/SynchronousDeviceLink.h"
#include "firmware/BinFileException.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

constexpr const char* portName = "Fuzzed Device";
constexpr uint32_t memoryMapLimit = 0x80000000u;

struct ImageRecord
{
    uint32_t address;
    Bytes data;
};

Bytes pattern (uint32_t address, size_t length)
{
    Bytes bytes (length);

    for (size_t i = 0; i < length; ++i)
        bytes[i] = (uint8_t)((address + i) * 37 + 11);

    return bytes;
}

Bytes blankThen (size_t blank, const Bytes& rest)
{
    Bytes bytes (blank, 0xFF);
    bytes.insert (bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Small, so that a map of 255 regions over all of it with a block size of 1
// still ends in well under a second: blank runs at a region start and
// inside a block, the addresses the blanking pass writes, and the last
// addresses a region may reach.
const std::vector<ImageRecord>& imageRecords()
{
    static const std::vector<ImageRecord> records{
        {0x0000, blankThen (8, pattern (0x0008, 8))},
        {0x4000, pattern (0x4000, 8)},
        {0x8000, blankThen (4, pattern (0x8004, 4))},
        {0x7FFFFFF0, pattern (0x7FFFFFF0, 16)},
    };
    return records;
}

void appendBigEndian (Bytes& bytes, uint32_t value, int count)
{
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
        bytes.push_back ((uint8_t)(value >> shift));
}

uint32_t readBigEndian (const uint8_t* bytes, int count)
{
    uint32_t value = 0;

    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];

    return value;
}

const Bytes& imageFile()
{
    static const Bytes file = []
    {
        Bytes bytes{0x00, 0x5C, 0x00, 0x05};

        for (const auto& record : imageRecords())
        {
            appendBigEndian (bytes, record.address, 4);
            appendBigEndian (bytes, (uint32_t)record.data.size(), 4);
            bytes.insert (bytes.end(), record.data.begin(), record.data.end());
        }

        return bytes;
    }();
    return file;
}

struct DeviceChoice
{
    EmulatedDeviceConfig config;
    // The scan found the device waiting for an update.
    bool waitingForUpdate = false;
};

DeviceChoice chooseDevice (uint8_t choice)
{
    DeviceChoice device;

    switch (choice % 4)
    {
    case 0:
        device.config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
        break;
    case 1:
        // Wants 0xFF written at four addresses before its region at 0.
        device.config = EmulatedDeviceConfig::quenby (0x33, 0x01, 0x11);
        break;
    case 2:
        // Its port pair is opened anew once it has switched modes.
        device.config = EmulatedDeviceConfig::strella (0x48, 0x04, 0x14);
        break;
    default:
        device.config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
        device.config.startsInUpdateMode = true;
        device.waitingForUpdate = true;
        break;
    }

    // Exactly the image's records and the byte at 0x6000 that the blanking
    // pass writes besides: flash the size of the image keeps the device cheap
    // to build and erase, and a write of anything but image bytes is refused.
    device.config.writableRegions = {
        {0x0000, 0x10}, {0x4000, 0x8}, {0x6000, 0x1}, {0x8000, 0x8}, {0x7FFFFFF0, 0x10}};
    device.config.blockSize = 0xFFFF;
    return device;
}

// The map a reply describes, read independently of the product, or nothing
// when the reply cannot be followed: shorter than its fields say, a block
// size of 0, or a region reaching 0x80000000.
struct OfferedMap
{
    bool followable = false;
    uint32_t blockSize = 0;
    std::vector<std::pair<uint64_t, uint64_t>> regions;

    bool holds (uint64_t address, uint64_t length) const
    {
        return std::any_of (regions.begin(), regions.end(),
                            [&] (const auto& region) {
                                return address >= region.first &&
                                       address + length <= region.first + region.second;
                            });
    }

    bool holds (uint64_t address) const { return holds (address, 1); }

    bool hasRegionAtZero() const
    {
        return std::any_of (regions.begin(), regions.end(),
                            [] (const auto& region) { return region.first == 0; });
    }

    size_t countImageBytesHeld() const
    {
        size_t count = 0;

        for (const auto& record : imageRecords())
            for (size_t i = 0; i < record.data.size(); ++i)
                count += holds (record.address + i) ? 1 : 0;

        return count;
    }
};

OfferedMap readOfferedMap (const uint8_t* payload, size_t size)
{
    OfferedMap map;

    if (size < 4)
        return map;

    map.blockSize = readBigEndian (payload + 1, 2);
    const size_t count = payload[3];

    if (map.blockSize == 0 || size < 4 + 8 * count)
        return map;

    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t start = readBigEndian (payload + 4 + 8 * i, 4);
        const uint64_t length = readBigEndian (payload + 8 + 8 * i, 4);

        if (start + length > memoryMapLimit)
            return map;

        map.regions.emplace_back (start, length);
    }

    map.followable = true;
    return map;
}

class RecordingReporters : public StatusReporter, public ProgressReporter
{
public:
    void setStatus (const juce::String& text) override { lastStatus = text; }

    void setProgress (double value) override
    {
        fuzzCheck (value == -1.0 || (value >= 0.0 && value <= 1.0), "progress outside 0 to 1");
        fuzzCheck (value == -1.0 || value >= lastFraction, "progress went back");

        if (value >= 0.0)
            lastFraction = value;
    }

    juce::String lastStatus;
    double lastFraction = 0.0;
};

// Reply codes a damaged device may put on a reply meant for something else:
// each one the host expects somewhere, one it never expects, and two bytes
// that are no reply code.
constexpr std::array<uint8_t, 8> unexpectedReplyCommands{DeviceProtocol::acknowledgement,
                                                         DeviceProtocol::errorReport,
                                                         DeviceProtocol::memoryMapReply,
                                                         DeviceProtocol::identifyReply,
                                                         DeviceProtocol::versionReply,
                                                         DeviceProtocol::writeCommand,
                                                         0x00,
                                                         0x7D};

// How the device answers one command, from one input byte: its low three bits
// choose the kind, the rest a detail (the error code, the reply's command).
// Late replies are left out: the device would sleep, and the host's time
// limits are not what is fuzzed here.
std::optional<EmulatedDevice::Fault> replyChoice (uint8_t choice)
{
    using Fault = EmulatedDevice::Fault;
    const auto detail = (uint8_t)(choice >> 3);

    switch (choice % 8)
    {
    case 1:
        return Fault::silence (1);
    case 2:
        return Fault::errorReport (detail, 1);
    case 3:
        return Fault::badChecksum (1);
    case 4:
        return Fault::wrongCommand (unexpectedReplyCommands[detail % unexpectedReplyCommands.size()], 1);
    case 5:
        return Fault::missingEnd (1);
    case 6:
        return Fault::truncatedHeader (1);
    default:
        return std::nullopt;
    }
}

// Hands the device the next reply choice just before each command reaches it.
class ReplyScript
{
public:
    ReplyScript (EmulatedDevice& targetDevice, const uint8_t* scriptChoices, size_t count)
        : device (targetDevice)
        , choices (scriptChoices, scriptChoices + count)
    {
    }

    // A fault the device did not use (it ignored the command) must not
    // reach a later one.
    void beforeCommand (const juce::MidiMessage& message)
    {
        if (faultQueued)
            device.clearFaults();

        faultQueued = false;

        if (next == choices.size())
            return;

        const auto fault = replyChoice (choices[next++]);

        if (fault)
        {
            device.addFault (commandOf (message), *fault);
            faultQueued = true;
        }
    }

private:
    // The host only sends whole, intact frames.
    static uint8_t commandOf (const juce::MidiMessage& message)
    {
        kvt::KestrelRxSysexMsg frame;
        frame.append (message.getRawData(), (uint32_t)message.getRawDataSize());
        return frame.getCommand();
    }

    EmulatedDevice& device;
    const Bytes choices;
    size_t next = 0;
    bool faultQueued = false;
};

// The blanking pass: a prepare, then one 0xFF at each of these addresses.
bool isBlankingWrite (uint32_t address, const Bytes& data)
{
    const std::array<uint32_t, 4> addresses{0x8000, 0x6000, 0x4000, 0x0000};
    return data == Bytes{0xFF} && std::find (addresses.begin(), addresses.end(), address) != addresses.end();
}

void checkWrites (const std::vector<EmulatedDevice::ReceivedCommand>& log, const OfferedMap& map,
                  bool blankingProduct)
{
    bool mapRequested = false;
    uint8_t previous = 0;

    for (const auto& entry : log)
    {
        if (entry.command == DeviceProtocol::memoryMapCommand)
            mapRequested = true;

        if (entry.command == DeviceProtocol::writeCommand)
        {
            fuzzCheck (mapRequested && map.followable, "a write without a map that can be followed");
            fuzzCheck (entry.payload.size() >= 6, "a write command without its fields");

            const auto address = readBigEndian (entry.payload.data(), 4);
            const auto length = readBigEndian (entry.payload.data() + 4, 2);
            const Bytes data (entry.payload.begin() + 6, entry.payload.end());

            fuzzCheck (length == data.size() && length > 0 && length <= map.blockSize, "write length");

            if (blankingProduct && previous == DeviceProtocol::prepareCommand)
                fuzzCheck (isBlankingWrite (address, data) && map.hasRegionAtZero(),
                           "a write after a prepare that is not the blanking pass");
            else
                fuzzCheck (map.holds (address, length), "a write outside the offered regions");
        }

        previous = entry.command;
    }
}

void checkFlashHoldsImage (const EmulatedDevice& device, const OfferedMap& map)
{
    for (const auto& record : imageRecords())
    {
        for (size_t i = 0; i < record.data.size(); ++i)
        {
            const auto address = record.address + (uint32_t)i;

            if (!map.holds (address))
                continue;

            const auto flash = device.readFlash (address, 1);
            fuzzCheck (flash.has_value() && (*flash)[0] == record.data[i],
                       "success reported, but the device lacks an image byte of an offered region");
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto choice = chooseDevice (data[0]);
    const size_t scriptStart = std::min<size_t> (size, 2);
    const size_t scriptLength = std::min<size_t> (size - scriptStart, size > 1 ? data[1] : 0);
    const Bytes payload (data + scriptStart + scriptLength, data + size);
    const auto map = readOfferedMap (payload.data(), payload.size());

    EmulatedDevice device (choice.config);
    device.setReplyPayload (DeviceProtocol::memoryMapCommand, payload);

    SynchronousDeviceLink link (device, portName);
    ReplyScript script (device, data + scriptStart, scriptLength);
    link.setMessageObserver ([&script] (const juce::MidiMessage& message)
                             { script.beforeCommand (message); });

    MidiTargetDevice target (choice.config.toProduct (portName), link);
    target.setPortIndexes (0, 0);

    if (choice.waitingForUpdate)
        target.setWaitingForUpdate();

    RecordingReporters reporters;
    juce::MemoryInputStream image (imageFile().data(), imageFile().size(), false);
    bool succeeded = false;
    bool refusedImage = false;

    try
    {
        target.updateFirmware (image, &reporters, &reporters);
        succeeded = true;
    }
    catch (const CommException&)
    {
    }
    catch (const BinFileException&)
    {
        refusedImage = true;
    }

    const auto log = device.getCommandLog();
    const bool blankingProduct = data[0] % 4 == 1;
    const bool answeredAsItShould =
        std::none_of (log.begin(), log.end(), [] (const auto& entry) { return entry.fault.has_value(); });

    checkWrites (log, map, blankingProduct);
    fuzzCheck (!device.wasAnythingWrittenOutsideRegions(), "the emulator wrote outside its own regions");
    fuzzCheck (reporters.lastStatus == (succeeded ? "Update is complete" : "Update failed"), "last status");

    // The image is refused only once the map has been read, and only when
    // its regions leave nothing of the image to write.
    const bool anythingToWrite = map.followable && map.countImageBytesHeld() > 0;
    fuzzCheck (!refusedImage || (map.followable && !anythingToWrite),
               "the image was refused for a map that holds some of it");
    fuzzCheck (!succeeded || anythingToWrite, map.followable ? "a run with nothing to write succeeded"
                                                             : "a map that cannot be followed was followed");

    // The device takes every write the image can give, so when it answered
    // everything as it should, only the map can be the reason for a failure.
    if (answeredAsItShould)
    {
        fuzzCheck (refusedImage == (map.followable && !anythingToWrite),
                   "a map that holds none of the image did not refuse it");
        fuzzCheck (succeeded == anythingToWrite, "a map that holds some of the image failed");
    }

    if (refusedImage)
        fuzzCheck (std::none_of (log.begin(), log.end(),
                                 [] (const auto& entry)
                                 { return entry.command == DeviceProtocol::writeCommand; }),
                   "a write in a run that had nothing to write");

    if (succeeded)
    {
        fuzzCheck (reporters.lastFraction == 1.0, "a complete update did not report all of its work done");
        checkFlashHoldsImage (device, map);
    }

    return 0;
}
