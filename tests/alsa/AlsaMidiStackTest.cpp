// The program's real MIDI stack end to end: JuceMidiPorts over JUCE's MIDI
// classes and its own sequencer output over the ALSA sequencer, against
// tarnfield-device-emulator playing the device on the raw side of
// snd-virmidi's card or of a USB MIDI gadget. Needs /dev/snd: run it through
// scripts/test-alsa (or scripts/alsa-vm) on a machine without sound.

#include "catalogue/TargetsInfo.h"
#include "device/AlsaRawMidiOutputPort.h"
#include "device/CommTargetException.h"
#include "device/DeviceProtocol.h"
#include "device/DeviceScan.h"
#include "device/JuceMidiPorts.h"
#include "device/KestrelTxSysexMsg.h"
#include "emulator/EmulatedFlash.h"
#include "tests/alsa/EmulatorProcess.h"
#include "tests/support/FirmwareImageBuilder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Bytes = std::vector<uint8_t>;
using Region = EmulatedFlash::Region;
using Fault = EmulatedDevice::Fault;
using LogEntry = std::map<juce::String, juce::String>;

// The transport the tests run over: snd-virmidi's card by default, or a USB
// MIDI gadget when ALSA_VM_MIDI_PORT names the USB-Audio card's sequencer
// port and ALSA_VM_RAW_MIDI the gadget's raw side (scripts/test-alsa
// runs both).
constexpr const char* virtualCardPortName = "VirMIDI 0-0";
// The most SysEx bytes the kernel's virtual MIDI driver puts in one sequencer event.
constexpr size_t sequencerEventSysexSize = 256;
constexpr int readyTimeoutMs = 20000;
constexpr int stopTimeoutMs = 20000;

juce::String fromEnvironment (const char* name, const char* fallback)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != 0 ? value : fallback;
}

juce::String rawDevicePath()
{
    return fromEnvironment ("ALSA_VM_RAW_MIDI", "/dev/snd/midiC0D0");
}

// The sequencer port the program under test talks to.
juce::String cardPortName()
{
    return fromEnvironment ("ALSA_VM_MIDI_PORT", virtualCardPortName);
}

bool overTheVirtualCard()
{
    return cardPortName() == virtualCardPortName;
}

juce::String hex (uint32_t value)
{
    return "0x" + juce::String::toHexString ((juce::int64)value).toUpperCase();
}

Bytes pattern (uint32_t address, uint32_t length)
{
    Bytes bytes;

    for (uint32_t i = 0; i < length; ++i)
        bytes.push_back (FirmwareImageBuilder::patternByte (uint64_t{address} + i));

    return bytes;
}

Bytes frameOf (const KestrelHeader& header, uint8_t command, const Bytes& payload = {})
{
    kvt::KestrelTxSysexMsg message (header, command);

    if (!payload.empty())
        message.append (payload.data(), (uint32_t)payload.size());

    message.finish();
    return Bytes (message.getData(), message.getData() + message.getDataSize());
}

Bytes concat (Bytes first, const Bytes& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

//==============================================================================
// The memory map most cases use: three regions with room between them.
std::vector<Region> threeRegions()
{
    return {{0x0000, 0x4000}, {0x8000, 0x2000}, {0xC000, 0x0800}};
}

// An image for threeRegions(): several records with gaps between them, blank
// runs that cover whole chunks, a blank record at a region's start, a record
// running past a region's end, a short last chunk and a record outside every
// region.
juce::MemoryBlock imageWithGapsAndBlankRuns()
{
    return FirmwareImageBuilder()
        .record (0x0000, 0x1000)
        .record (0x1400,
                 concat (concat (pattern (0x1400, 0x300), Bytes (0x500, 0xFF)), pattern (0x1C00, 0x200)))
        .record (0x3F80, 0x100)
        .record (0x8000, Bytes (0x200, 0xFF))
        .record (0x8200, 0x333)
        .record (0xC400, 0x100)
        .record (0x20000, 0x100)
        .buildMemoryBlock();
}

// Forty small regions: the memory map reply is longer than the 256 bytes in
// which the kernel's virtual MIDI driver hands SysEx to the sequencer.
std::vector<Region> fortyRegions()
{
    std::vector<Region> regions;

    for (uint32_t i = 0; i < 40; ++i)
        regions.push_back ({i * 0x400, 0x200});

    return regions;
}

juce::MemoryBlock imageAcrossFortyRegions()
{
    return FirmwareImageBuilder()
        .record (0x0000, concat (concat (pattern (0, 0x1100), Bytes (0x400, 0xFF)), pattern (0x1500, 0x8B00)))
        .buildMemoryBlock();
}

EmulatedDeviceConfig withMemory (EmulatedDeviceConfig config, std::vector<Region> regions, uint16_t blockSize)
{
    config.writableRegions = std::move (regions);
    config.blockSize = blockSize;
    return config;
}

EmulatedDeviceConfig named (EmulatedDeviceConfig config, const juce::String& name, uint8_t versionHigh,
                            uint8_t versionLow)
{
    config.deviceName = name;
    config.versionHigh = versionHigh;
    config.versionLow = versionLow;
    return config;
}

// A Quenby product the programming has no special steps for.
EmulatedDeviceConfig plainQuenby()
{
    return withMemory (named (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15), "Studio Q", 0x01, 0x23),
                       threeRegions(), 256);
}

//==============================================================================
// The emulator's flash report (a firmware image file with one record per
// writable region) compared with `image` the way the emulator itself compares:
// empty when every region byte holds the image's byte or, where the image
// gives none, the erased value.
juce::String compareFlashReport (const juce::File& report, const juce::MemoryBlock& image)
{
    juce::MemoryBlock data;

    if (!report.loadFileAsData (data))
        return "no flash report at " + report.getFullPathName();

    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    const auto size = data.getSize();
    const auto readBigEndian = [bytes] (size_t offset)
    {
        return (uint32_t (bytes[offset]) << 24) | (uint32_t (bytes[offset + 1]) << 16) |
               (uint32_t (bytes[offset + 2]) << 8) | bytes[offset + 3];
    };

    std::vector<Region> regions;
    std::vector<Bytes> contents;

    for (size_t offset = 4; offset < size;)
    {
        if (size - offset < 8)
            return "the flash report ends inside a record header";

        const Region region{readBigEndian (offset), readBigEndian (offset + 4)};
        offset += 8;

        if (size - offset < region.length)
            return "the flash report ends inside the record at " + hex (region.start);

        regions.push_back (region);
        contents.emplace_back (bytes + offset, bytes + offset + region.length);
        offset += region.length;
    }

    const auto reportedByte = [&] (uint32_t address)
    {
        for (size_t i = 0; i < regions.size(); ++i)
            if (address - regions[i].start < regions[i].length)
                return contents[i][address - regions[i].start];

        return uint8_t{0};
    };

    const EmulatedFlash flash (regions, reportedByte);
    return flash.describeDifferencesFrom (image);
}

// The emulator's command log: one entry per command, its "key=value" fields.
std::vector<LogEntry> readCommandLog (const juce::File& file)
{
    std::vector<LogEntry> entries;
    juce::StringArray lines;
    file.readLines (lines);

    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;

        LogEntry entry;

        for (const auto& field : juce::StringArray::fromTokens (line, " ", ""))
            entry[field.upToFirstOccurrenceOf ("=", false, false)] =
                field.fromFirstOccurrenceOf ("=", false, false);

        entries.push_back (entry);
    }

    return entries;
}

std::vector<LogEntry> entriesFor (const std::vector<LogEntry>& log, uint8_t command)
{
    std::vector<LogEntry> entries;

    for (const auto& entry : log)
        if (entry.count ("command") > 0 && entry.at ("command") == hex (command))
            entries.push_back (entry);

    return entries;
}

class RecordingReporters : public StatusReporter, public ProgressReporter
{
public:
    void setStatus (const juce::String& text) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        statuses.add (text);
    }

    void setProgress (double value) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        progress.push_back (value);
    }

    juce::String lastStatus() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1];
    }

    double lastProgress() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return progress.empty() ? -2.0 : progress.back();
    }

private:
    mutable std::mutex lock;
    juce::StringArray statuses;
    std::vector<double> progress;
};

//==============================================================================
// One emulated device on the card's raw side for one test, with its reports
// in a scratch folder of the test's own.
class AlsaMidiStackTest : public ::testing::Test
{
protected:
    void TearDown() override { scratch.deleteRecursively(); }

    // Starts the emulator for `config` with `faults` queued.
    void plugIn (const EmulatedDeviceConfig& config,
                 const std::vector<std::pair<uint8_t, Fault>>& faults = {}, bool silent = false,
                 int noiseBefore = 0, int noiseAfter = 0, int drainBytesPerSecond = 0)
    {
        ASSERT_TRUE (scratch.createDirectory());

        DeviceEmulatorOptions options;
        options.rawDevicePath = rawDevicePath();
        options.config = config;
        options.faults = faults;
        options.silent = silent;
        options.realtimeNoiseBefore = noiseBefore;
        options.realtimeNoiseAfter = noiseAfter;
        options.drainBytesPerSecond = drainBytesPerSecond;
        options.flashReportPath = flashReport().getFullPathName();
        options.commandLogPath = commandLog().getFullPathName();
        product = config.toProduct (cardPortName());

        emulator = std::make_unique<EmulatorProcess> (TARNFIELD_DEVICE_EMULATOR, options, readyTimeoutMs);
    }

    // Stops the emulator; its reports are then in place. Expects a clean exit.
    void unplug()
    {
        ASSERT_NE (emulator, nullptr);
        EXPECT_EQ (emulator->stop (stopTimeoutMs), 0) << "the emulator said: " << emulator->getOutput();
    }

    // Scans a catalogue of the one product under `portName`.
    FoundDevices scan (const juce::String& portName = cardPortName())
    {
        auto scanned = product;
        scanned.ports = {{portName, 1}};
        return scanForDevices (TargetsInfo{scanned}, ports);
    }

    juce::File flashReport() const { return scratch.getChildFile ("flash.bin"); }
    juce::File commandLog() const { return scratch.getChildFile ("commands.txt"); }

    const juce::File scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getNonexistentChildFile ("tarnfield-alsa-test", "", false);
    JuceMidiPorts ports;
    ProductInfo product;
    std::unique_ptr<EmulatorProcess> emulator;
};

//==============================================================================
struct UpdateCase
{
    const char* name;
    EmulatedDeviceConfig config;
    juce::MemoryBlock image;
    const char* expectedVersion;
    bool expectWaitingForUpdate;
    int noiseBefore;
    int noiseAfter;
};

void PrintTo (const UpdateCase& updateCase, std::ostream* out)
{
    *out << updateCase.name;
}

class AlsaUpdateTest : public AlsaMidiStackTest, public ::testing::WithParamInterface<UpdateCase>
{
};

TEST_P (AlsaUpdateTest, FindsTheDeviceAndWritesTheImageIntoItsFlash)
{
    const auto& param = GetParam();
    plugIn (param.config, {}, false, param.noiseBefore, param.noiseAfter);

    const auto scanStarted = juce::Time::getMillisecondCounterHiRes();
    const auto found = scan();
    const auto scanMs = juce::Time::getMillisecondCounterHiRes() - scanStarted;
    ASSERT_EQ (found.size(), 1u);
    auto& device = *found.front();
    EXPECT_EQ (device.getDeviceName(), param.config.deviceName);
    EXPECT_EQ (device.getFirmwareVersion(), param.expectedVersion);
    EXPECT_EQ (device.isWaitingForUpdate(), param.expectWaitingForUpdate);

    RecordingReporters reporters;
    juce::MemoryInputStream image (param.image, false);
    const auto updateStarted = juce::Time::getMillisecondCounterHiRes();
    EXPECT_NO_THROW (device.updateFirmware (image, &reporters, &reporters));
    const auto updateMs = juce::Time::getMillisecondCounterHiRes() - updateStarted;
    EXPECT_EQ (reporters.lastStatus(), "Update is complete");
    EXPECT_EQ (reporters.lastProgress(), 1.0);

    unplug();
    EXPECT_EQ (compareFlashReport (flashReport(), param.image), "");

    const auto log = readCommandLog (commandLog());

    for (const auto& entry : log)
    {
        if (entry.count ("error") > 0)
        {
            EXPECT_EQ (entry.at ("error"), "-1") << "command " << entry.at ("command");
        }
    }

    const auto commands = log.size() - 1;
    std::cout << "scan " << juce::roundToInt (scanMs) << " ms; update " << juce::roundToInt (updateMs)
              << " ms for " << commands << " commands, " << juce::String (updateMs / (double)commands, 1)
              << " ms each" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (
    Devices, AlsaUpdateTest,
    ::testing::Values (
        UpdateCase{"QuenbyProduct", plainQuenby(), imageWithGapsAndBlankRuns(), "1.23", false, 0, 0},
        // Closes and reopens its port pair once it has switched modes.
        UpdateCase{
            "StrellaProductThatReopensItsPorts",
            withMemory (named (EmulatedDeviceConfig::strella (0x48, 0x04, 0x14), "Strella Keys", 0x0A, 0x03),
                        threeRegions(), 256),
            imageWithGapsAndBlankRuns(), "A3", false, 0, 0},
        // Answers only its update product ID, after the first request has timed out.
        UpdateCase{"DeviceWaitingForAnUpdate",
                   []
                   {
                       auto config =
                           named (EmulatedDeviceConfig::quenby (0x22, 0x07, 0x17), "Loader", 0x01, 0x00);
                       config.startsInUpdateMode = true;
                       return withMemory (config, threeRegions(), 256);
                   }(),
                   imageWithGapsAndBlankRuns(), "", true, 0, 0},
        // A memory map reply the kernel splits, small blocks, and clock and
        // active-sensing bytes around every reply.
        UpdateCase{"ManyRegionsWithRealtimeNoise",
                   withMemory (named (EmulatedDeviceConfig::quenby (0x21, 0x06, 0x16), "Forty", 0x00, 0x15),
                               fortyRegions(), 128),
                   imageAcrossFortyRegions(), "1.5", false, 2, 1}),
    [] (const ::testing::TestParamInfo<UpdateCase>& info) { return std::string (info.param.name); });

//==============================================================================
// A write refused with error 12 is sent again, at most twice.
struct ResendCase
{
    const char* name;
    int refusals;
    bool expectSuccess;
};

void PrintTo (const ResendCase& resendCase, std::ostream* out)
{
    *out << resendCase.name;
}

class AlsaResendTest : public AlsaMidiStackTest, public ::testing::WithParamInterface<ResendCase>
{
};

TEST_P (AlsaResendTest, ResendsAWriteRefusedWithErrorTwelveAtMostTwice)
{
    const auto& param = GetParam();
    plugIn (plainQuenby(), {{DeviceProtocol::writeCommand, Fault::errorReport (12, param.refusals)}});

    const auto found = scan();
    ASSERT_EQ (found.size(), 1u);

    RecordingReporters reporters;
    const auto imageData = imageWithGapsAndBlankRuns();
    juce::MemoryInputStream image (imageData, false);
    juce::String failure;

    try
    {
        found.front()->updateFirmware (image, &reporters, &reporters);
    }
    catch (const CommTargetException& e)
    {
        EXPECT_EQ (e.getCommand(), DeviceProtocol::writeCommand);
        EXPECT_EQ (e.getErrorCode(), 12);
        failure = e.what();
    }

    unplug();
    const auto writes = entriesFor (readCommandLog (commandLog()), DeviceProtocol::writeCommand);
    ASSERT_GE (writes.size(), 3u);

    // The first chunk is sent three times: refused, refused, then taken or not.
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (writes[i].at ("address"), "0x0");
        EXPECT_EQ (writes[i].at ("error"), i < (size_t)param.refusals ? "12" : "-1") << "write " << i;
    }

    if (param.expectSuccess)
    {
        EXPECT_EQ (failure, "");
        EXPECT_EQ (reporters.lastStatus(), "Update is complete");
        EXPECT_EQ (compareFlashReport (flashReport(), imageData), "");
    }
    else
    {
        EXPECT_EQ (failure, "Command 0x7A failed");
        EXPECT_EQ (reporters.lastStatus(), "Update failed");
        EXPECT_EQ (writes.size(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P (ErrorReports, AlsaResendTest,
                          ::testing::Values (ResendCase{"RefusedTwiceThenTaken", 2, true},
                                             ResendCase{"RefusedThreeTimes", 3, false}),
                          [] (const ::testing::TestParamInfo<ResendCase>& info)
                          { return std::string (info.param.name); });

//==============================================================================
// Every block size a device may report, up to the most a write's 16-bit length
// can say. A write longer than the kernel's raw MIDI buffer (4 KiB) used to
// reach the device cut short, right after prepare had erased it.
class AlsaBlockSizeTest : public AlsaMidiStackTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (AlsaBlockSizeTest, WritesTheImageInBlocksOfTheReportedSize)
{
    const auto blockSize = GetParam();
    // More than two of the largest blocks, in one region.
    const auto image = FirmwareImageBuilder().record (0x0000, 0x11000).buildMemoryBlock();
    plugIn (withMemory (plainQuenby(), {{0x0000, 0x20000}}, (uint16_t)blockSize));

    const auto found = scan();
    ASSERT_EQ (found.size(), 1u);

    RecordingReporters reporters;
    juce::MemoryInputStream stream (image, false);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_NO_THROW (found.front()->updateFirmware (stream, &reporters, &reporters));
    const auto updateMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_EQ (reporters.lastStatus(), "Update is complete");

    unplug();
    EXPECT_EQ (compareFlashReport (flashReport(), image), "");

    const auto writes = entriesFor (readCommandLog (commandLog()), DeviceProtocol::writeCommand);
    int longest = 0;

    for (const auto& write : writes)
    {
        EXPECT_EQ (write.at ("error"), "-1") << "write at " << write.at ("address");
        longest = juce::jmax (longest, write.at ("length").getIntValue());
    }

    EXPECT_EQ (longest, blockSize);
    std::cout << writes.size() << " writes of up to " << blockSize << " bytes in "
              << juce::roundToInt (updateMs) << " ms" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Sizes, AlsaBlockSizeTest, ::testing::Values (256, 3500, 4096, 8192, 16384, 65535),
                          [] (const ::testing::TestParamInfo<int>& info)
                          { return "Block" + std::to_string (info.param); });

//==============================================================================
// A device that drains a DIN cable, 3,125 bytes a second, behind the port,
// with blocks of two and four times the kernel's raw MIDI buffer: each write
// waits for the device and still arrives whole, inside its time limit (a
// 16 KiB block takes over 5 s on the cable). The images are a block and a
// bit, to keep the run short.
class AlsaSlowDeviceTest : public AlsaMidiStackTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (AlsaSlowDeviceTest, LargeBlocksReachADeviceBehindADinCableWhole)
{
    constexpr int dinCableBytesPerSecond = 3125;
    const auto blockSize = GetParam();
    const auto image = FirmwareImageBuilder().record (0x0000, (uint32_t)blockSize + 0x400).buildMemoryBlock();
    plugIn (withMemory (plainQuenby(), {{0x0000, 0x8000}}, (uint16_t)blockSize), {}, false, 0, 0,
            dinCableBytesPerSecond);

    const auto found = scan();
    ASSERT_EQ (found.size(), 1u);

    RecordingReporters reporters;
    juce::MemoryInputStream stream (image, false);
    EXPECT_NO_THROW (found.front()->updateFirmware (stream, &reporters, &reporters));
    EXPECT_EQ (reporters.lastStatus(), "Update is complete");

    unplug();
    EXPECT_EQ (compareFlashReport (flashReport(), image), "");
}

INSTANTIATE_TEST_SUITE_P (Sizes, AlsaSlowDeviceTest, ::testing::Values (8192, 16384),
                          [] (const ::testing::TestParamInfo<int>& info)
                          { return "Block" + std::to_string (info.param); });

//==============================================================================
// Collects the whole messages one input hands over.
class CollectingCallback : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        messages.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());
    }

    std::vector<Bytes> getMessages() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return messages;
    }

private:
    mutable std::mutex lock;
    std::vector<Bytes> messages;
};

// The kernel's virtual MIDI driver hands what the device sends to the
// sequencer in SysEx events of at most 256 bytes. The input puts the pieces
// together again: a longer reply reaches the callback whole, once, on the
// thread that receives, also when it has waited in the kernel meanwhile.
TEST_F (AlsaMidiStackTest, AReplyLongerThanOneSequencerEventArrivesWhole)
{
    const auto config = withMemory (plainQuenby(), fortyRegions(), 128);
    plugIn (config);
    EmulatedDevice replyMaker (config);
    const auto expectedReply = frameOf (replyMaker.getReplyHeader(), DeviceProtocol::memoryMapReply,
                                        replyMaker.getMemoryMapPayload());
    ASSERT_GT (expectedReply.size(), sequencerEventSysexSize);

    CollectingCallback callback;
    const auto inputIndex = ports.getInputNames().indexOf (cardPortName());
    const auto outputIndex = ports.getOutputNames().indexOf (cardPortName());
    auto input = ports.openInput (inputIndex, callback);
    auto output = ports.openOutput (outputIndex);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    ASSERT_TRUE (input->deliversOnReceivingThread());
    input->start();

    KestrelHeader request;
    request.manufacturerId = config.manufacturerId;
    request.deviceId = 0x7F;
    request.familyId = config.familyId;
    request.productId = config.productId;
    const auto requestBytes = frameOf (request, DeviceProtocol::memoryMapCommand);
    output->sendMessageNow (juce::MidiMessage (requestBytes.data(), (int)requestBytes.size()));

    juce::Thread::sleep (500);
    EXPECT_TRUE (callback.getMessages().empty()) << "nothing is handed over before receive";

    for (int i = 0; i < 50 && callback.getMessages().empty(); ++i)
        input->receive (100);

    input->receive (200);
    input.reset();
    output.reset();
    unplug();

    EXPECT_EQ (callback.getMessages(), std::vector<Bytes>{expectedReply});
}

// The second request carries the update product ID, which a device running its
// normal firmware does not take for its own: it ignores it rather than stay silent.
TEST_F (AlsaMidiStackTest, ASilentDeviceIsAskedTwiceAndDropped)
{
    plugIn (plainQuenby(), {}, true);

    EXPECT_TRUE (scan().empty());

    unplug();
    const auto log = readCommandLog (commandLog());
    const auto identifies = entriesFor (log, DeviceProtocol::identifyCommand);
    ASSERT_EQ (identifies.size(), 1u) << commandLog().loadFileAsString();
    EXPECT_EQ (identifies[0].at ("productId"), hex (0x05));
    EXPECT_EQ (identifies[0].at ("replied"), "no");
    EXPECT_EQ (log.back().at ("ignored"), "1") << "the request with the update product ID";
}

// JUCE lists a sequencer port under the port's own name; the name of the
// client that owns it ("Virtual Raw MIDI 0-0" here, usually the USB device's
// product name) appears nowhere, so a catalogue must name ports.
TEST_F (AlsaMidiStackTest, PortsAreListedUnderTheSequencerPortNameOnly)
{
    if (!overTheVirtualCard())
        GTEST_SKIP() << "names of snd-virmidi's card";

    plugIn (plainQuenby());

    std::cout << "inputs: " << ports.getInputNames().joinIntoString (" | ") << "\n"
              << "outputs: " << ports.getOutputNames().joinIntoString (" | ") << std::endl;
    EXPECT_TRUE (ports.getInputNames().contains (virtualCardPortName));
    EXPECT_TRUE (ports.getOutputNames().contains (virtualCardPortName));

    EXPECT_TRUE (scan ("Virtual Raw MIDI").empty());
    EXPECT_EQ (scan (cardPortName()).size(), 1u);

    unplug();
}
// Each input and output has a sequencer client and port of its own; the
// lists, which give ports their indexes, must not show them.
TEST_F (AlsaMidiStackTest, OpenPortsLeaveThePortListsAsTheyWere)
{
    const auto inputs = ports.getInputNames();
    const auto outputs = ports.getOutputNames();
    CollectingCallback callback;
    auto input = ports.openInput (inputs.indexOf (cardPortName()), callback);
    auto output = ports.openOutput (outputs.indexOf (cardPortName()));
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);

    EXPECT_EQ (ports.getInputNames(), inputs);
    EXPECT_EQ (ports.getOutputNames(), outputs);
}

// Most Linux systems have a "Midi Through Port-0", which sends back whatever it
// is sent. A catalogue entry whose name it contains gets the pairs through it
// tried as well: the request comes back in place of a reply there, and only
// the card's own pair is kept.
TEST_F (AlsaMidiStackTest, AnEntryThatAlsoMatchesTheMidiThroughPortFindsTheDeviceOnce)
{
    if (!overTheVirtualCard())
        GTEST_SKIP() << "the card's port name and the Midi Through port's share \"-0\" on snd-virmidi only";

    plugIn (plainQuenby());
    const auto inputs = ports.getInputNames();
    const auto outputs = ports.getOutputNames();
    ASSERT_TRUE (inputs.contains ("Midi Through Port-0")) << "the guest loads snd-seq-dummy";

    const auto found = scan ("-0");

    unplug();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (inputs[found.front()->getInputIndex()], cardPortName());
    EXPECT_EQ (outputs[found.front()->getOutputIndex()], cardPortName());
    EXPECT_EQ (found.front()->getDeviceName(), "Studio Q");
}

//==============================================================================
// The built tarnfield-cli, a program of its own, against the emulator: what a
// script on a studio machine would run.
struct CliRun
{
    int exitStatus;
    juce::String output;
};

// Runs the program; its output is stdout alone unless `streams` asks for more.
CliRun runCli (const juce::StringArray& arguments, int streams = juce::ChildProcess::wantStdOut)
{
    juce::ChildProcess cli;
    juce::StringArray commandLine (TARNFIELD_CLI);
    commandLine.addArray (arguments);

    if (!cli.start (commandLine, streams))
        return {-1, "tarnfield-cli did not start"};

    const auto output = cli.readAllProcessOutput();

    if (!cli.waitForProcessToFinish (60000))
    {
        cli.kill();
        return {-1, "tarnfield-cli did not finish: " + output};
    }

    return {(int)cli.getExitCode(), output};
}

// A targets file offering version 1.30 of the emulated product, as image,
// which is written beside it and named in the file as `pathOf` writes it.
juce::File writeCliTargets (
    const juce::File& folder, const EmulatedDeviceConfig& config, const juce::MemoryBlock& imageData,
    juce::String (*pathOf) (const juce::File&) = [] (const juce::File& file)
    { return file.getFullPathName(); })
{
    const auto image = folder.getChildFile ("firmware.bin");
    EXPECT_TRUE (image.replaceWithData (imageData.getData(), imageData.getSize()));

    juce::XmlElement catalogue ("Config");
    auto* brand = catalogue.createNewChildElement ("Brand");
    brand->setAttribute ("Name", "Quenby");
    auto* family = brand->createNewChildElement ("Family");
    family->setAttribute ("FamilyID", hex (config.familyId));
    auto* product = family->createNewChildElement ("Product");
    product->setAttribute ("Name", "Emulated Product");
    product->setAttribute ("ProductID", hex (config.productId));
    product->setAttribute ("UpdateProductID", hex (config.updateProductId));
    auto* revision = product->createNewChildElement ("Revisions")->createNewChildElement ("Revision");
    revision->setAttribute ("Version", "1.30");
    revision->setAttribute ("ReleaseDate", "2026-12-01");
    revision->setAttribute ("ImageUrl", pathOf (image));
    revision->setAttribute ("ReleaseNotesUrl", "https://example.com/notes/1.30");
    product->createNewChildElement ("Ports")->createNewChildElement ("Port")->setAttribute ("Name",
                                                                                            cardPortName());

    const auto file = folder.getChildFile ("UpdateTargets.xml");
    file.replaceWithText (catalogue.toString());
    return file;
}

// The raw device behind the port under test, when it is a hardware card's
// (the USB-Audio card's, not snd-virmidi's, which is software).
std::optional<juce::String> rawDeviceBehindTheCardPort()
{
    for (const auto& output : juce::MidiOutput::getAvailableDevices())
        if (output.name == cardPortName())
            return AlsaRawMidiOutputPort::findDeviceBehind (output.identifier);

    return std::nullopt;
}

// --verbose says which way the program writes: to the raw MIDI device behind a
// hardware card's port, where the kernel holds the program back until the
// card has room, and through the sequencer to anything else.
TEST_F (AlsaMidiStackTest, CliVerboseSaysWhenTheOutputWritesToTheRawDevice)
{
    const auto config = plainQuenby();
    plugIn (config);
    const auto targets = writeCliTargets (scratch, config, imageWithGapsAndBlankRuns()).getFullPathName();

    const auto listed = runCli ({"--targets", targets, "--verbose", "list"},
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    unplug();

    ASSERT_EQ (listed.exitStatus, 0) << listed.output;

    if (overTheVirtualCard())
    {
        EXPECT_FALSE (rawDeviceBehindTheCardPort().has_value());
        EXPECT_FALSE (listed.output.contains ("raw MIDI device")) << listed.output;
    }
    else
    {
        const auto rawDevice = rawDeviceBehindTheCardPort();
        ASSERT_TRUE (rawDevice.has_value());
        EXPECT_TRUE (rawDevice->matchesWildcard ("hw:*,0,0", false)) << *rawDevice;
        EXPECT_TRUE (listed.output.contains ("note output \"" + cardPortName() +
                                             "\" writes to raw MIDI device " + *rawDevice))
            << listed.output;
    }
}

// Another program holding the raw device holds the sequencer's way to it too:
// the card's client opens the same raw device for a connection. Nothing can
// be sent then, the device is not found, and the trace says why, both ways.
TEST_F (AlsaMidiStackTest, CliSaysWhyAnOutputAnotherProgramHoldsCannotBeOpened)
{
    if (overTheVirtualCard())
        GTEST_SKIP() << "snd-virmidi's port has no raw device behind it";

    const auto rawDevice = rawDeviceBehindTheCardPort();
    ASSERT_TRUE (rawDevice.has_value());
    snd_rawmidi_t* otherProgram = nullptr;
    ASSERT_EQ (snd_rawmidi_open (nullptr, &otherProgram, rawDevice->toRawUTF8(), SND_RAWMIDI_NONBLOCK), 0);

    const auto config = plainQuenby();
    plugIn (config);
    const auto targets = writeCliTargets (scratch, config, imageWithGapsAndBlankRuns()).getFullPathName();
    const auto listed = runCli ({"--targets", targets, "--verbose", "list"},
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    snd_rawmidi_close (otherProgram);
    unplug();

    EXPECT_EQ (listed.exitStatus, 3) << listed.output;
    const auto port = "output \"" + cardPortName() + "\"";
    EXPECT_TRUE (
        listed.output.contains ("note " + port + ": cannot open raw MIDI device " + *rawDevice +
                                ": Device or resource busy; sending through the sequencer, paced, instead"))
        << listed.output;
    EXPECT_TRUE (listed.output.contains ("note cannot open " + port + ": cannot connect to sequencer port "))
        << listed.output;
}

TEST_F (AlsaMidiStackTest, CliListsTheDeviceAndUpdatesItToTheImage)
{
    const auto config = plainQuenby();
    plugIn (config);
    const auto image = imageWithGapsAndBlankRuns();
    const auto targets = writeCliTargets (scratch, config, image).getFullPathName();

    const auto listed = runCli ({"--targets", targets, "list", "--json"});
    ASSERT_EQ (listed.exitStatus, 0) << listed.output;
    const auto document = juce::JSON::parse (listed.output);
    const auto* devices = document["devices"].getArray();
    ASSERT_NE (devices, nullptr) << listed.output;
    ASSERT_EQ (devices->size(), 1) << listed.output;
    EXPECT_EQ (devices->getReference (0)["deviceName"].toString(), "Studio Q");
    EXPECT_EQ (devices->getReference (0)["firmwareVersion"].toString(), "1.23");
    EXPECT_EQ (devices->getReference (0)["inputPort"].toString(), cardPortName());

    const auto updated = runCli ({"--targets", targets, "update", "--yes"});
    EXPECT_EQ (updated.exitStatus, 0) << updated.output;
    EXPECT_TRUE (updated.output.startsWith ("The update completed successfully")) << updated.output;

    unplug();
    EXPECT_EQ (compareFlashReport (flashReport(), image), "");
}

// --verbose wraps the ports in a trace; the replies, which the input hands over
// only to the thread that asks for them, must still come through it and be
// traced, each one whole.
TEST_F (AlsaMidiStackTest, CliVerboseTracesEveryRequestAndReply)
{
    const auto config = plainQuenby();
    plugIn (config);
    const auto image = imageWithGapsAndBlankRuns();
    const auto targets = writeCliTargets (scratch, config, image).getFullPathName();

    const auto listed = runCli ({"--targets", targets, "--verbose", "list"},
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    unplug();

    ASSERT_EQ (listed.exitStatus, 0) << listed.output;
    EXPECT_TRUE (listed.output.contains ("Studio Q")) << listed.output;
    int requests = 0;
    int replies = 0;

    for (const auto& line : juce::StringArray::fromLines (listed.output))
    {
        if (line.contains (" out F0 "))
            ++requests;

        if (line.contains (" in F0 "))
        {
            ++replies;
            EXPECT_TRUE (line.endsWith (" F7")) << line;
        }
    }

    EXPECT_EQ (requests, 2) << "identify and version\n" << listed.output;
    EXPECT_EQ (replies, 2) << listed.output;
}

//==============================================================================
// The built tarnfield-cli on a pseudo-terminal of its own, as a person at a
// terminal runs it: its output is read back as the terminal shows it, and
// what is typed goes through the terminal's line discipline (a typed ^C is a
// SIGINT to the program).
class CliOnTerminal
{
public:
    explicit CliOnTerminal (const juce::StringArray& arguments)
    {
        std::vector<std::string> commandLine{TARNFIELD_CLI};
        for (const auto& argument : arguments)
            commandLine.push_back (argument.toStdString());

        std::vector<char*> argv;
        for (auto& argument : commandLine)
            argv.push_back (argument.data());
        argv.push_back (nullptr);

        pid = forkpty (&terminal, nullptr, nullptr, nullptr);

        if (pid == 0)
        {
            execv (argv[0], argv.data());
            _exit (127);
        }
    }

    ~CliOnTerminal()
    {
        if (pid > 0 && !exited)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }

        if (terminal >= 0)
            close (terminal);
    }

    bool started() const { return pid > 0; }

    // Reads what the terminal shows until it holds text, for up to timeoutMs.
    bool waitForText (const std::string& text, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (shown.find (text) == std::string::npos)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline || !readFor ((int)(deadline - now)))
                return shown.find (text) != std::string::npos;
        }

        return true;
    }

    void type (const std::string& keys)
    {
        EXPECT_EQ (write (terminal, keys.data(), keys.size()), (ssize_t)keys.size());
    }

    void signal (int signalNumber) { kill (pid, signalNumber); }

    // The exit status once the program has ended within timeoutMs (reading
    // what it shows meanwhile), or -1; a program ended by a signal gives 128
    // plus its number.
    int waitForExit (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        for (;;)
        {
            int status = 0;

            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                while (readFor (50))
                {
                }
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }

            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return -1;

            readFor (std::min (50, (int)(deadline - now)));
        }
    }

    const std::string& getShown() const { return shown; }

private:
    // False once the terminal has nothing more to give.
    bool readFor (int timeoutMs)
    {
        pollfd ready{terminal, POLLIN, 0};
        if (poll (&ready, 1, timeoutMs) <= 0)
            return false;

        char buffer[1024];
        const auto bytesRead = read (terminal, buffer, sizeof (buffer));
        if (bytesRead <= 0)
            return false;

        shown.append (buffer, (size_t)bytesRead);
        return true;
    }

    pid_t pid = -1;
    int terminal = -1;
    bool exited = false;
    std::string shown;
};

// Starting the program takes seconds in the guest under software emulation.
constexpr int cliStartTimeoutMs = 60000;

// The C library's read of the answer would wait for Enter, and the signal
// handler restarts it, so a ^C at the question did nothing until then.
TEST_F (AlsaMidiStackTest, CliCtrlCAtTheQuestionCancelsAtOnce)
{
    const auto config = plainQuenby();
    plugIn (config);
    const auto image = imageWithGapsAndBlankRuns();
    const auto targets = writeCliTargets (scratch, config, image).getFullPathName();

    CliOnTerminal cli ({"--targets", targets, "update"});
    ASSERT_TRUE (cli.started());
    ASSERT_TRUE (cli.waitForText ("Type \"yes\" to proceed: ", cliStartTimeoutMs)) << cli.getShown();

    cli.type ("\x03");
    EXPECT_EQ (cli.waitForExit (5000), 7) << cli.getShown();
    EXPECT_NE (cli.getShown().find ("The update process was aborted"), std::string::npos) << cli.getShown();

    unplug();
    EXPECT_NE (compareFlashReport (flashReport(), image), "");
}

// A kill or a closed terminal used to end the program in the middle of a
// write; it now stops as a second Ctrl-C does, after the block being written.
TEST_F (AlsaMidiStackTest, CliTerminationWhileWritingStopsAfterTheBlock)
{
    for (const auto signalNumber : {SIGTERM, SIGHUP})
    {
        SCOPED_TRACE (strsignal (signalNumber));
        const auto config = plainQuenby();
        // Each write takes a moment, so that the signal finds the update under way.
        plugIn (config, {{DeviceProtocol::writeCommand, Fault::lateReply (200)}});
        const auto image = imageWithGapsAndBlankRuns();
        const auto targets = writeCliTargets (scratch, config, image).getFullPathName();

        {
            CliOnTerminal cli ({"--targets", targets, "update", "--yes"});
            ASSERT_TRUE (cli.started());
            ASSERT_TRUE (cli.waitForText ("Writing 0x", cliStartTimeoutMs)) << cli.getShown();

            cli.signal (signalNumber);
            EXPECT_EQ (cli.waitForExit (20000), 7) << cli.getShown();
            EXPECT_NE (cli.getShown().find ("The update was stopped after the current block"),
                       std::string::npos)
                << cli.getShown();
        }

        const auto listed = runCli ({"--targets", targets, "list", "--json"});
        EXPECT_EQ (listed.exitStatus, 0) << listed.output;
        EXPECT_TRUE ((bool)juce::JSON::parse (listed.output)["devices"][0]["waitingForUpdate"])
            << listed.output;

        unplug();
        EXPECT_NE (compareFlashReport (flashReport(), image), "");
        scratch.deleteRecursively();
    }
}

//==============================================================================
// The Windows programs under Wine, whose WinMM driver sits on the ALSA
// sequencer: the Windows MIDI path end to end, against the same emulator.
// scripts/test-wine-midi runs them with TARNFIELD_WINDOWS_BUILD naming the
// Windows build tree, a Wine prefix ready and a display; without the variable
// they skip.
//
// A Wine process that used MIDI sometimes dies at exit (SIGSEGV inside Wine,
// status 139) after the program has printed everything and closed its ports.
// Such a run is judged by what the program printed and by the emulator's
// flash: 139 is taken in place of the program's own exit status.
constexpr int wineCrashAtExit = 139;
constexpr int wineProgramTimeoutMs = 240000;

juce::String windowsBuild()
{
    return fromEnvironment ("TARNFIELD_WINDOWS_BUILD", "");
}

// A Linux path as a Windows program sees it under Wine.
juce::String windowsPathOf (const juce::File& file)
{
    return "Z:" + file.getFullPathName().replaceCharacter ('/', '\\');
}

// Runs a program of the Windows build tree under Wine; its output is stdout alone.
CliRun runUnderWine (const juce::String& program, const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray commandLine ("wine");
    commandLine.add (juce::File (windowsBuild()).getChildFile (program).getFullPathName());
    commandLine.addArray (arguments);

    if (!process.start (commandLine, juce::ChildProcess::wantStdOut))
        return {-1, program + " did not start under Wine"};

    const auto output = process.readAllProcessOutput();

    if (!process.waitForProcessToFinish (wineProgramTimeoutMs))
    {
        process.kill();
        return {-1, program + " did not finish: " + output};
    }

    return {(int)process.getExitCode(), output};
}

bool endedWith (const CliRun& run, int exitStatus)
{
    return run.exitStatus == exitStatus || run.exitStatus == wineCrashAtExit;
}

class WineMidiStackTest : public AlsaMidiStackTest
{
protected:
    void SetUp() override
    {
        if (windowsBuild().isEmpty())
            GTEST_SKIP() << "TARNFIELD_WINDOWS_BUILD is not set; scripts/test-wine-midi runs these";
    }
};

class WineUpdateTest : public WineMidiStackTest, public ::testing::WithParamInterface<int>
{
};

// What a script on a Windows studio machine would run, at the smallest block
// size, at one whose writes are longer than the kernel's raw MIDI buffer, and
// at the largest: JUCE's output hands each SysEx message to the driver whole
// and waits until the driver is done with it.
TEST_P (WineUpdateTest, CliListsTheDeviceAndUpdatesItToTheImage)
{
    const auto config = withMemory (plainQuenby(), {{0x0000, 0x20000}}, (uint16_t)GetParam());
    plugIn (config);
    const auto image =
        FirmwareImageBuilder().record (0x0000, 0x3000).record (0x8000, 0x2345).buildMemoryBlock();
    const auto targets = windowsPathOf (writeCliTargets (scratch, config, image, windowsPathOf));

    const auto listed = runUnderWine ("cli/tarnfield-cli.exe", {"--targets", targets, "list", "--json"});
    EXPECT_TRUE (endedWith (listed, 0)) << listed.exitStatus << ": " << listed.output;
    const auto document = juce::JSON::parse (listed.output);
    const auto* devices = document["devices"].getArray();
    ASSERT_NE (devices, nullptr) << listed.output;
    ASSERT_EQ (devices->size(), 1) << listed.output;
    EXPECT_EQ (devices->getReference (0)["deviceName"].toString(), "Studio Q");
    EXPECT_EQ (devices->getReference (0)["inputPort"].toString(), cardPortName());

    const auto updated = runUnderWine ("cli/tarnfield-cli.exe", {"--targets", targets, "update", "--yes"});
    EXPECT_TRUE (endedWith (updated, 0)) << updated.exitStatus << ": " << updated.output;
    EXPECT_TRUE (updated.output.contains ("The update completed successfully")) << updated.output;

    unplug();
    EXPECT_EQ (compareFlashReport (flashReport(), image), "");
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, WineUpdateTest, ::testing::Values (256, 4096, 16384));

std::vector<Bytes> parseHexLines (const juce::String& output)
{
    std::vector<Bytes> messages;

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.trim().isEmpty() || line == "end")
            continue;

        Bytes bytes;

        for (const auto& pair : juce::StringArray::fromTokens (line, " ", ""))
            bytes.push_back ((uint8_t)pair.getHexValue32());

        messages.push_back (bytes);
    }

    return messages;
}

juce::String hexOf (const Bytes& bytes)
{
    return juce::String::toHexString (bytes.data(), (int)bytes.size(), 0);
}

// The driver fills SysEx into 256-byte buffers of JUCE's input: a memory map
// reply from a device with forty regions comes in several, and replies to
// requests sent back to back come while earlier buffers wait to be read. Each
// must reach the program whole, once, in order.
TEST_F (WineMidiStackTest, LongAndBackToBackRepliesArriveWhole)
{
    const auto config = withMemory (plainQuenby(), fortyRegions(), 128);
    plugIn (config);
    EmulatedDevice replyMaker (config);
    const auto memoryMapReply = frameOf (replyMaker.getReplyHeader(), DeviceProtocol::memoryMapReply,
                                         replyMaker.getMemoryMapPayload());
    const auto identifyReply = frameOf (replyMaker.getReplyHeader(), DeviceProtocol::identifyReply,
                                        replyMaker.getIdentificationPayload());
    ASSERT_GT (memoryMapReply.size(), sequencerEventSysexSize);

    KestrelHeader request;
    request.manufacturerId = config.manufacturerId;
    request.deviceId = 0x7F;
    request.familyId = config.familyId;
    request.productId = config.productId;

    juce::StringArray arguments{cardPortName()};
    std::vector<Bytes> expected;

    for (int i = 0; i < 8; ++i)
    {
        const auto command = i % 4 == 0 ? DeviceProtocol::memoryMapCommand : DeviceProtocol::identifyCommand;
        arguments.add (hexOf (frameOf (request, command)));
        expected.push_back (command == DeviceProtocol::memoryMapCommand ? memoryMapReply : identifyReply);
    }

    arguments.insert (1, juce::String ((int)expected.size()));
    const auto probed = runUnderWine ("tests/winmm/winmm-reply-probe.exe", arguments);
    unplug();

    EXPECT_TRUE (endedWith (probed, 0)) << probed.exitStatus << ": " << probed.output;
    EXPECT_TRUE (probed.output.contains ("end")) << probed.output;
    EXPECT_EQ (parseHexLines (probed.output), expected) << probed.output;
}

// The window program, walked by the demo's autopilot as a user would click
// through it, over the same stack. The autopilot names each picture after the
// page it shows; the last one must be the success page.
TEST_F (WineMidiStackTest, WindowWalksTheUpdateToUpdateSucceeded)
{
    const auto config = plainQuenby();
    plugIn (config);
    const auto image = imageWithGapsAndBlankRuns();
    const auto targets = windowsPathOf (writeCliTargets (scratch, config, image, windowsPathOf));
    const auto pictures = scratch.getChildFile ("pictures");

    const auto walked = runUnderWine ("demo/TarnfieldDemo.exe",
                                      {"--screenshots", windowsPathOf (pictures), "--targets", targets});
    unplug();

    EXPECT_TRUE (endedWith (walked, 0)) << walked.exitStatus << ": " << walked.output;
    auto taken = pictures.findChildFiles (juce::File::findFiles, false, "*.png");
    taken.sort();
    ASSERT_FALSE (taken.isEmpty()) << walked.output;
    EXPECT_TRUE (taken.getLast().getFileName().endsWith ("-update-succeeded.png"))
        << taken.getLast().getFileName();
    EXPECT_EQ (compareFlashReport (flashReport(), image), "");
}

// The program on a Windows console, where the user sees it: an answer typed at
// the confirmation question, the progress line drawn again in place, and
// Ctrl-C at the question. The cases are
// those of tests/cli/windows/CliConsoleDeviceTest.cpp, which skip unless a
// device is plugged in; here one is.
TEST_F (WineMidiStackTest, CliOnAConsoleRedrawsItsProgressLineAndStopsAtCtrlC)
{
    const auto config = plainQuenby();
    plugIn (config);
    const auto image = imageWithGapsAndBlankRuns();
    const auto targets = windowsPathOf (writeCliTargets (scratch, config, image, windowsPathOf));

    setenv ("TARNFIELD_CONSOLE_TEST_TARGETS", targets.toRawUTF8(), 1);
    const auto run =
        runUnderWine ("tests/cli/cli_console_tests.exe", {"--gtest_filter=CliConsoleDeviceTest.*"});
    unsetenv ("TARNFIELD_CONSOLE_TEST_TARGETS");
    unplug();

    EXPECT_TRUE (run.output.contains ("[  PASSED  ] 2 tests.")) << run.exitStatus << ": " << run.output;
    EXPECT_EQ (compareFlashReport (flashReport(), image), "");
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Without the card every test would fail one by one; say why once.
    for (const auto& path : {juce::String ("/dev/snd/seq"), rawDevicePath()})
    {
        if (!juce::File (path).exists())
        {
            std::cerr << "alsa_integration_tests: " << path
                      << " is missing. These tests need the ALSA sequencer and a MIDI card: "
                         "run them with scripts/test-alsa.\n";
            return 1;
        }
    }

    return RUN_ALL_TESTS();
}
