/*
 * Drives MidiTargetDevice::updateFirmware against an emulated device over virtual MIDI ports and
 * checks three things: the commands the device receives, what ends up in its flash, and what the
 * run reports. Each test builds a ProgrammingBench, which identifies the device and clears its
 * command log. The test may then arm faults or replace replies on the emulated device, runs update
 * over an image from FirmwareImageBuilder, and compares the command trace, the recorded statuses
 * and progress, and the described exception with its expectations. FailingOpenMidiPorts sits
 * between the host device and the virtual ports, so tests can count port opens and make a chosen
 * one fail.
 */
#include "device/CommException.h"
#include "device/CommHostException.h"
#include "device/CommTargetException.h"
#include "device/DeviceProtocol.h"
#include "device/MidiTargetDevice.h"
#include "firmware/BinFileException.h"
#include "tests/support/EmulatedDeviceBench.h"
#include "tests/support/FirmwareImageBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = EmulatedDevice::Bytes;
using Fault = EmulatedDevice::Fault;
using EnterUpdateBehaviour = EmulatedDevice::EnterUpdateBehaviour;
using Region = EmulatedFlash::Region;
using Strings = std::vector<std::string>;

// These texts are compared exactly, so a changed status wording or exception message in the
// programmer must be changed here too.
constexpr const char* initializingText = "Initializing the device...";
constexpr const char* completeText = "Update is complete";
constexpr const char* failedText = "Update failed";
// The text describe() produces for a CommHostException of kind UnexpectedMessage. It is shared by
// the wrong-reply and invalid-memory-map tests.
constexpr const char* unexpectedMessageFailure =
    "CommHostException (UnexpectedMessage): An unexpected or invalid message was received";
constexpr const char* openFailure = "CommException: An unspecified communication error has occured";
// Expected whenever the image has no byte inside any writable region, after prepare has already
// been sent.
constexpr const char* noDataFailure =
    "BinFileException: The firmware image holds no data for this device's memory; the device was erased and "
    "is waiting in its update mode for a correct image";

// A product the programming sequence has no special steps for.
EmulatedDeviceConfig plainProduct()
{
    // The default device where a test is not about any product-specific step; the three arguments
    // are passed through as they stand.
    return EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
}

// The product that wants 0xFF written at four addresses before its region at 0.
EmulatedDeviceConfig blankingProduct()
{
    return EmulatedDeviceConfig::quenby (0x33, 0x01, 0x11);
}

// The product whose port pair must be opened anew once it has switched modes.
EmulatedDeviceConfig reopeningProduct()
{
    return EmulatedDeviceConfig::strella (0x48, 0x04, 0x14);
}

// Takes the config by value and returns the changed copy. The default block size of 256 is what
// the chunk arithmetic in most expected traces assumes.
EmulatedDeviceConfig withRegions (EmulatedDeviceConfig config, std::vector<Region> regions,
                                  uint16_t blockSize = 256)
{
    config.writableRegions = std::move (regions);
    config.blockSize = blockSize;
    return config;
}

// Makes the emulated device begin in update mode, so the run should skip the enter command.
EmulatedDeviceConfig startingInUpdateMode (EmulatedDeviceConfig config)
{
    config.startsInUpdateMode = true;
    return config;
}

std::string hex (uint32_t value)
{
    // Upper-cases JUCE's hex digits and adds the prefix, e.g. 65280 becomes "0xFF00", matching the
    // programmer's status text.
    return "0x" + juce::String::toHexString ((juce::int64)value).toUpperCase().toStdString();
}

std::string writingAt (uint32_t address)
{
    // Builds the per-chunk status text the programmer is expected to report.
    return "Writing at address: " + hex (address);
}

// How a write command or an expected one shows in a command trace.
std::string write (uint32_t address, uint32_t length)
{
    // Both numbers print in hex, e.g. write (0x100, 256) gives "write 0x100+0x100". The expected
    // values and traceOf both go through this, so the two always match in form.
    return "write " + hex (address) + "+" + std::to_string (length);
}

// Reads numBytes bytes most significant first; e.g. bytes {0x00, 0x00, 0x01, 0x00} at offset 0
// with numBytes 4 give 0x100. The caller must ensure offset + numBytes lies within bytes, because
// indexing is unchecked.
uint32_t readBigEndian (const Bytes& bytes, size_t offset, int numBytes)
{
    uint32_t value = 0;

    for (int i = 0; i < numBytes; ++i)
        value = (value << 8) | bytes[offset + (size_t)i];

    return value;
}

// One write command as the device received it.
struct WriteCommand
{
    uint32_t address = 0;
    uint32_t length = 0;
    Bytes data;
    // The whole log entry is kept so tests can compare the raw payloads of resent writes.
    EmulatedDevice::ReceivedCommand received;
};

// Parses each write payload as a 4-byte address, a 2-byte length and the data from offset 6
// onward. Every other command is skipped.
std::vector<WriteCommand> writesIn (const std::vector<EmulatedDevice::ReceivedCommand>& log)
{
    std::vector<WriteCommand> writes;

    for (const auto& entry : log)
    {
        // Only write commands carry this layout; other payloads would be misread as addresses.
        if (entry.command != DeviceProtocol::writeCommand)
            continue;

        WriteCommand command;
        command.address = readBigEndian (entry.payload, 0, 4);
        command.length = readBigEndian (entry.payload, 4, 2);
        command.data.assign (entry.payload.begin() + 6, entry.payload.end());
        command.received = entry;
        writes.push_back (std::move (command));
    }

    return writes;
}

// The commands in order: "0x71", "0x7B", "0x78", writes as "write 0x100+256".
Strings traceOf (const std::vector<EmulatedDevice::ReceivedCommand>& log)
{
    // Produces the same strings the tests build with write () and hex (), so whole traces compare
    // as one vector.
    Strings trace;

    for (const auto& entry : log)
    {
        if (entry.command == DeviceProtocol::writeCommand)
            trace.push_back (
                write (readBigEndian (entry.payload, 0, 4), readBigEndian (entry.payload, 4, 2)));
        else
            trace.push_back (hex (entry.command));
    }

    return trace;
}

// Keeps the entries built by write (). rfind with position 0 is a prefix test, so the command
// codes such as "0x7B" drop out.
Strings writesOnly (const Strings& trace)
{
    Strings writes;
    std::copy_if (trace.begin(), trace.end(), std::back_inserter (writes),
                  [] (const std::string& entry) { return entry.rfind ("write", 0) == 0; });
    return writes;
}

// The first vector is taken by value and extended, so neither argument is changed. Nested calls
// chain three lists into one.
template <typename Element>
std::vector<Element> concat (std::vector<Element> first, const std::vector<Element>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

// Returns "?" for a kind outside the three listed, so describe() always yields a string.
const char* hostErrorName (CommHostErrorKind kind)
{
    switch (kind)
    {
    case CommHostErrorKind::NoResponse:
        return "NoResponse";
    case CommHostErrorKind::CorruptData:
        return "CorruptData";
    case CommHostErrorKind::UnexpectedMessage:
        return "UnexpectedMessage";
    }

    return "?";
}

// The type, details and text of the exception that ended a run, so that a
// table can name the failure it expects in one string.
std::string describe (const std::exception_ptr& failure)
{
    // Success shows as "no exception", which the tests assert against so that a failure prints its
    // full description.
    if (failure == nullptr)
        return "no exception";

    try
    {
        // Catch handlers are tried in order, so an exception is named by the first listed type it
        // matches.
        std::rethrow_exception (failure);
    }
    catch (const CommTargetException& e)
    {
        // Prefixes the command code in hex and the device's error code, e.g. "CommTargetException
        // (0x7A, 12): ", so a table entry pins both numbers.
        return juce::String::formatted ("CommTargetException (0x%X, %d): ", e.getCommand(), e.getErrorCode())
                   .toStdString() +
               e.what();
    }
    catch (const CommHostException& e)
    {
        return std::string ("CommHostException (") + hostErrorName (e.getKind()) + "): " + e.what();
    }
    catch (const CommException& e)
    {
        return std::string ("CommException: ") + e.what();
    }
    catch (const BinFileException& e)
    {
        return std::string ("BinFileException: ") + e.what();
    }
    catch (const std::exception& e)
    {
        return std::string ("std::exception: ") + e.what();
    }
    catch (...)
    {
        return "unknown exception";
    }
}

// Status texts and progress values in the order the run reported them.
class RecordingReporters : public StatusReporter, public ProgressReporter
{
public:
    // Each call appends under the lock; nothing is dropped or merged, so repeated statuses stay
    // visible.
    void setStatus (const juce::String& text) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        statuses.push_back (text.toStdString());
    }

    void setProgress (double value) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        progress.push_back (value);
    }

    // Returns a copy taken under the lock, so the caller reads a consistent snapshot.
    Strings getStatuses() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return statuses;
    }

    std::vector<double> getProgress() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return progress;
    }

private:
    // Mutable so the const getters can lock it.
    mutable std::mutex lock;
    Strings statuses;
    std::vector<double> progress;
};

// The virtual cables, with one chosen open failing the way a port held by
// another program fails. Counts the opens, so a test can see ports reopened.
class FailingOpenMidiPorts : public MidiPortSystem
{
public:
    // Keeps a reference only; the VirtualMidiPorts must outlive this object, which
    // ProgrammingBench ensures by member order.
    explicit FailingOpenMidiPorts (VirtualMidiPorts& portsToUse)
        : ports (portsToUse)
    {
    }

    // Counting from now, the nth openInput (1 for the next one) fails.
    void failInputOpen (int nth) { inputOpensUntilFailure = nth; }

    // Counting from now, the nth openOutput (1 for the next one) fails.
    void failOutputOpen (int nth) { outputOpensUntilFailure = nth; }

    // Counts include opens that were made to fail, because the counter rises before the failure
    // check.
    int getInputOpenCount() const { return inputOpens; }
    int getOutputOpenCount() const { return outputOpens; }

    juce::StringArray getInputNames() override { return ports.getInputNames(); }
    juce::StringArray getOutputNames() override { return ports.getOutputNames(); }

    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override
    {
        ++inputOpens;

        // Countdown: after failInputOpen (2), the next open takes it to 1 and succeeds, and the
        // second takes it to 0 and returns nullptr. Later opens take it below zero and succeed
        // again. With the default of 0, the first decrement gives -1, so no failure is ever armed.
        if (--inputOpensUntilFailure == 0)
            return nullptr;

        return ports.openInput (index, callback);
    }

    std::unique_ptr<MidiOutputPort> openOutput (int index) override
    {
        ++outputOpens;

        if (--outputOpensUntilFailure == 0)
            return nullptr;

        return ports.openOutput (index);
    }

private:
    VirtualMidiPorts& ports;
    // Atomic, as are the counters, so opens made off the test thread see the armed value.
    std::atomic<int> inputOpensUntilFailure{0};
    std::atomic<int> outputOpensUntilFailure{0};
    std::atomic<int> inputOpens{0};
    std::atomic<int> outputOpens{0};
};

// One emulated device, the host's device for it as the scan leaves it
// (identified, ports closed) and reporters that record what a run reports.
class ProgrammingBench
{
public:
    // Members are built in declaration order. emulated is declared before ports, so its virtual
    // ports already exist when the wrapper takes a reference to them.
    explicit ProgrammingBench (const EmulatedDeviceConfig& config)
        : emulated (config)
        , ports (emulated.ports)
    {
        // The host device opens ports through the counting wrapper, so the tests see every open,
        // including reopens.
        target = std::make_unique<MidiTargetDevice> (emulated.product, ports);
        // Both directions use the port name the emulated bench publishes; indexOf gives -1 if that
        // name were absent.
        target->setPortIndexes (emulated.ports.getInputNames().indexOf (EmulatedDeviceBench::portName),
                                emulated.ports.getOutputNames().indexOf (EmulatedDeviceBench::portName));
        // Identification leaves the device as a scan would; a failure here is reported but does
        // not stop the construction.
        EXPECT_TRUE (target->identify());
        // Clearing after identify means traces and logs hold only the commands sent by the run
        // under test. The port-open counters are not reset.
        device().clearLog();
    }

    EmulatedDevice& device() { return emulated.device; }

    // Runs updateFirmware over `image`; the exception that ended it, or nullptr.
    std::exception_ptr update (const juce::MemoryBlock& image)
    {
        // The stream reads the block in place without copying it, which is fine because the image
        // outlives the call.
        juce::MemoryInputStream stream (image, false);

        try
        {
            target->updateFirmware (stream, &reporters, &reporters);
        }
        catch (...)
        {
            // Every exception is captured, so a test can check its type and text and then still
            // inspect the ports and the reporters.
            return std::current_exception();
        }

        return nullptr;
    }

    Strings trace() const { return traceOf (emulated.device.getCommandLog()); }

    void expectPortsClosed()
    {
        EXPECT_EQ (emulated.ports.getNumOpenInputs(), 0);
        EXPECT_EQ (emulated.ports.getNumOpenOutputs(), 0);
    }

    // What every successful run leaves: the image in the flash, nothing
    // written elsewhere, the ports closed and the last words said.
    void expectImageWritten (const juce::MemoryBlock& image)
    {
        // An empty description means every byte of the image matched the flash.
        EXPECT_EQ (device().describeFlashDifferencesFrom (image), juce::String());
        EXPECT_FALSE (device().wasAnythingWrittenOutsideRegions());
        expectPortsClosed();

        const auto statuses = reporters.getStatuses();
        // ASSERT stops this helper rather than reading front() of an empty vector.
        ASSERT_FALSE (statuses.empty());
        EXPECT_EQ (statuses.front(), initializingText);
        EXPECT_EQ (statuses.back(), completeText);

        const auto progress = reporters.getProgress();
        ASSERT_FALSE (progress.empty());
        // Every run starts its progress with -1.0, before any chunk is counted.
        EXPECT_EQ (progress.front(), -1.0);
    }

    // What every failed run leaves: the exception it expected, the ports
    // closed and "Update failed" as the last status.
    void expectFailure (const std::exception_ptr& failure, const std::string& expected)
    {
        EXPECT_EQ (describe (failure), expected);
        expectPortsClosed();

        const auto statuses = reporters.getStatuses();
        ASSERT_FALSE (statuses.empty());
        EXPECT_EQ (statuses.back(), failedText);
        // A failed run must never have reported completion, even before its failure.
        EXPECT_EQ (std::count (statuses.begin(), statuses.end(), completeText), 0);
    }

    // Public so tests can reach the device, the port counters and the reporters directly.
    EmulatedDeviceBench emulated;
    FailingOpenMidiPorts ports;
    RecordingReporters reporters;
    std::unique_ptr<MidiTargetDevice> target;
};

// The commands of a run's start when the device is not already in update mode. The tests tie 0x71
// to the enter command, 0x7B to prepare and 0x78 to the memory-map request.
const Strings preamble{"0x71", "0x7B", "0x78"};

//==============================================================================
TEST (FirmwareProgrammerTest, TypicalRunWritesEveryChunkAndReportsEachAddress)
{
    // A 0x10000-byte region with 256-byte blocks gives exactly 256 chunks for a full image.
    ProgrammingBench bench (withRegions (plainProduct(), {{0x0000, 0x10000}}, 256));
    const auto image = FirmwareImageBuilder().record (0x0000, 0x10000).buildMemoryBlock();

    const auto failure = bench.update (image);

    ASSERT_EQ (describe (failure), "no exception");
    bench.expectImageWritten (image);

    Strings expectedStatuses{initializingText};
    Strings expectedTrace = preamble;
    std::vector<double> expectedProgress{-1.0};

    // Progress after chunk n is (n + 1) * 256 / 0x10000; e.g. chunk 0 gives 0.00390625 and chunk
    // 255 gives exactly 1.0.
    for (uint32_t chunk = 0; chunk < 256; ++chunk)
    {
        expectedStatuses.push_back (writingAt (chunk * 256));
        expectedTrace.push_back (write (chunk * 256, 256));
        expectedProgress.push_back ((double)((chunk + 1) * 256) / (double)0x10000);
    }

    expectedStatuses.push_back (completeText);

    EXPECT_EQ (bench.reporters.getStatuses(), expectedStatuses);
    // Index 256 is the last chunk, because index 0 holds the initializing text, and 255 * 256 =
    // 0xFF00.
    EXPECT_EQ (bench.reporters.getStatuses()[256], "Writing at address: 0xFF00");
    EXPECT_EQ (bench.reporters.getProgress(), expectedProgress);
    EXPECT_EQ (bench.reporters.getProgress().back(), 1.0);
    EXPECT_EQ (bench.trace(), expectedTrace);
}

// The block size is the device's to choose, up to what a write's 16-bit
// length can say; the largest writes are longer than any MIDI driver's buffer.
TEST (FirmwareProgrammerTest, WritesInBlocksOfAnySizeTheDeviceReports)
{
    // 0x11000 is 69632 bytes, more than 65535, so even the largest block size fills its first
    // write.
    const auto image = FirmwareImageBuilder().record (0x0000, 0x11000).buildMemoryBlock();

    for (const int blockSize : {1, 255, 4096, 65535})
    {
        SCOPED_TRACE (blockSize);
        // 65535 is the largest value the 16-bit length field and the uint16_t cast can hold.
        ProgrammingBench bench (withRegions (plainProduct(), {{0x0000, 0x20000}}, (uint16_t)blockSize));

        EXPECT_EQ (describe (bench.update (image)), "no exception");
        bench.expectImageWritten (image);

        const auto writes = writesIn (bench.device().getCommandLog());
        ASSERT_FALSE (writes.empty());
        // The first write must use the device's block size in full, neither split nor capped by
        // the host.
        EXPECT_EQ (writes.front().length, (uint32_t)blockSize);
    }
}

TEST (FirmwareProgrammerTest, ReportersMayBeLeftOut)
{
    ProgrammingBench bench (plainProduct());
    const auto image = FirmwareImageBuilder().record (0x0100, 0x300).buildMemoryBlock();
    juce::MemoryInputStream stream (image, false);

    // Null reporters must be accepted. Any exception thrown here fails the test through gtest.
    bench.target->updateFirmware (stream, nullptr, nullptr);

    EXPECT_EQ (bench.device().describeFlashDifferencesFrom (image), juce::String());
    bench.expectPortsClosed();
}

//==============================================================================
// How the run gets the device into its update mode, and which header it uses
// from then on.
struct UpdateModeCase
{
    const char* name;
    bool startsInUpdateMode;
    EnterUpdateBehaviour behaviour;
    std::optional<Fault> enterFault;
    // Whether the log must begin with the enter command, sent under the normal header.
    bool expectEnterCommand;
    // Every command after 0x71 carries the update product ID.
    bool expectUpdateHeader;
    // Whether the run must take at least enterUpdateModeTimeoutMs, as it does when the device
    // stays silent after enter.
    bool waitsTheFullLimit;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo (const UpdateModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateModeTest : public ::testing::TestWithParam<UpdateModeCase>
{
};

TEST_P (UpdateModeTest, CommandsCarryTheHeaderOfTheDevicesMode)
{
    const auto& c = GetParam();
    auto config = plainProduct();
    // Each case sets the device's starting mode and its behaviour on enter; everything else stays
    // at plainProduct's defaults.
    config.startsInUpdateMode = c.startsInUpdateMode;
    config.enterUpdateBehaviour = c.behaviour;
    ProgrammingBench bench (config);

    // A fault on the enter command damages or replaces that one reply while the device still
    // switches modes.
    if (c.enterFault)
        bench.device().addFault (DeviceProtocol::enterUpdateModeCommand, *c.enterFault);

    // 0x280 bytes in 256-byte blocks give writes of 256, 256 and 0x80.
    const auto image = FirmwareImageBuilder().record (0x0000, 0x280).buildMemoryBlock();
    const auto started = std::chrono::steady_clock::now();

    const auto failure = bench.update (image);

    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_EQ (describe (failure), "no exception");
    bench.expectImageWritten (image);

    auto log = bench.device().getCommandLog();
    ASSERT_FALSE (log.empty());

    // The enter command is checked on its own and then removed, so the remaining trace is the same
    // for every case.
    if (c.expectEnterCommand)
    {
        EXPECT_EQ (log.front().command, DeviceProtocol::enterUpdateModeCommand);
        EXPECT_FALSE (log.front().viaUpdateProductId);
        log.erase (log.begin());
    }

    EXPECT_EQ (traceOf (log),
               Strings ({"0x7B", "0x78", write (0x0, 256), write (0x100, 256), write (0x200, 0x80)}));

    // Every remaining command must use the header the case expects: the update product ID only
    // where the device really switched.
    for (const auto& entry : log)
        EXPECT_EQ (entry.viaUpdateProductId, c.expectUpdateHeader)
            << "command 0x" << std::hex << (int)entry.command;

    // The host's own belief about the mode must match the header it used.
    EXPECT_EQ (bench.target->isWaitingForUpdate(), c.expectUpdateHeader);

    if (c.waitsTheFullLimit)
    {
        // Only the silent restart is timed, to prove the run waited out the limit before switching
        // headers.
        EXPECT_GE (elapsed, std::chrono::milliseconds (DeviceProtocol::enterUpdateModeTimeoutMs));
    }
}

// The case names become the test names, so they must stay unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P (
    FirmwareProgrammerTest, UpdateModeTest,
    ::testing::Values (
        UpdateModeCase{"AlreadyInUpdateModeGetsNoEnterCommand", true, EnterUpdateBehaviour::Acknowledge,
                       std::nullopt, false, true, false},
        UpdateModeCase{"AcknowledgedEnterKeepsTheNormalHeader", false, EnterUpdateBehaviour::Acknowledge,
                       std::nullopt, true, false, false},
        UpdateModeCase{"SilentRestartSwitchesToTheUpdateHeaderAfterTheLimit", false,
                       EnterUpdateBehaviour::RestartSilently, std::nullopt, true, true, true},
        UpdateModeCase{"DamagedAnswerToEnterCountsAsARestart", false, EnterUpdateBehaviour::Acknowledge,
                       Fault::badChecksum (1), true, true, false},
        UpdateModeCase{"WrongAnswerToEnterCountsAsARestart", false, EnterUpdateBehaviour::Acknowledge,
                       Fault::wrongCommand (DeviceProtocol::memoryMapReply, 1), true, true, false}),
    [] (const ::testing::TestParamInfo<UpdateModeCase>& info) { return std::string (info.param.name); });

TEST (FirmwareProgrammerTest, ErrorReportToEnterEndsTheRun)
{
    auto config = plainProduct();
    // The device answers enter with an error report carrying code 11.
    config.enterUpdateBehaviour = EnterUpdateBehaviour::Refuse;
    config.enterUpdateErrorCode = 11;
    ProgrammingBench bench (config);

    const auto failure = bench.update (FirmwareImageBuilder().record (0x0000, 0x100).buildMemoryBlock());

    bench.expectFailure (failure, "CommTargetException (0x71, 11): The device could not execute command 0x71 "
                                  "in its current mode");
    // Nothing after the refused enter may be sent, not even prepare.
    EXPECT_EQ (bench.trace(), Strings ({"0x71"}));
    EXPECT_FALSE (bench.target->isWaitingForUpdate());
    EXPECT_EQ (bench.reporters.getStatuses(), Strings ({initializingText, failedText}));
}

// A device taken to have restarted stays in update mode when the run fails
// later, so a second run must not send 0x71 to it again.
TEST (FirmwareProgrammerTest, UpdateModeLearntInAFailedRunIsKeptForTheNext)
{
    ProgrammingBench bench (plainProduct());
    // The damaged enter reply makes the host treat the device as restarted. The silenced
    // memory-map reply then fails the first run; each fault's count of 1 leaves the second run
    // untouched.
    bench.device().addFault (DeviceProtocol::enterUpdateModeCommand, Fault::badChecksum (1));
    bench.device().addFault (DeviceProtocol::memoryMapCommand, Fault::silence (1));
    const auto image = FirmwareImageBuilder().record (0x0000, 0x180).buildMemoryBlock();

    bench.expectFailure (bench.update (image),
                         "CommHostException (NoResponse): No reponse was received from the device");
    // The failed run must still remember that the device is in update mode.
    EXPECT_TRUE (bench.target->isWaitingForUpdate());

    bench.device().clearLog();
    const auto failure = bench.update (image);

    ASSERT_EQ (describe (failure), "no exception");
    bench.expectImageWritten (image);
    // With the mode remembered, the second run starts at prepare and sends no 0x71.
    EXPECT_EQ (bench.trace(), Strings ({"0x7B", "0x78", write (0x000, 256), write (0x100, 0x80)}));

    for (const auto& entry : bench.device().getCommandLog())
        EXPECT_TRUE (entry.viaUpdateProductId);
}

//==============================================================================
TEST (FirmwareProgrammerTest, OnlyTheOneStrellaProductHasItsPortsReopened)
{
    // Only the reopening product's config reopens its ports, even when it starts in update mode;
    // changing any one of its numbers or switching to quenby gives a single open.
    const struct
    {
        const char* name;
        EmulatedDeviceConfig config;
        int expectedOpens;
    } cases[] = {
        {"Strella 0x48/4", reopeningProduct(), 2},
        {"Strella 0x48/4 already in update mode", startingInUpdateMode (reopeningProduct()), 2},
        {"Strella 0x48/5", EmulatedDeviceConfig::strella (0x48, 0x05, 0x15), 1},
        {"Strella 0x49/4", EmulatedDeviceConfig::strella (0x49, 0x04, 0x14), 1},
        {"Quenby 0x48/4", EmulatedDeviceConfig::quenby (0x48, 0x04, 0x14), 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingBench bench (c.config);
        const auto image = FirmwareImageBuilder().record (0x0000, 0x180).buildMemoryBlock();
        // Taken after the constructor, so the open made for identify is not counted.
        const auto inputOpensBefore = bench.ports.getInputOpenCount();
        const auto outputOpensBefore = bench.ports.getOutputOpenCount();

        const auto failure = bench.update (image);

        ASSERT_EQ (describe (failure), "no exception");
        bench.expectImageWritten (image);
        EXPECT_EQ (bench.ports.getInputOpenCount() - inputOpensBefore, c.expectedOpens);
        EXPECT_EQ (bench.ports.getOutputOpenCount() - outputOpensBefore, c.expectedOpens);
    }
}

// The nth open is counted from after identify: 1 fails the run's first open and 2 fails the reopen
// after the mode switch. A device already in update mode reopens without sending 0x71, so its
// trace stays empty.
TEST (FirmwareProgrammerTest, PortsThatCannotBeOpenedEndTheRun)
{
    const struct
    {
        const char* name;
        EmulatedDeviceConfig config;
        int failingInputOpen;
        int failingOutputOpen;
        Strings expectedTrace;
    } cases[] = {
        {"input at the start", plainProduct(), 1, 0, {}},
        {"output at the start", plainProduct(), 0, 1, {}},
        {"input when reopening", reopeningProduct(), 2, 0, {"0x71"}},
        {"output when reopening", reopeningProduct(), 0, 2, {"0x71"}},
        {"input when reopening without enter", startingInUpdateMode (reopeningProduct()), 2, 0, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingBench bench (c.config);
        bench.ports.failInputOpen (c.failingInputOpen);
        bench.ports.failOutputOpen (c.failingOutputOpen);

        const auto failure = bench.update (FirmwareImageBuilder().record (0x0000, 0x100).buildMemoryBlock());

        bench.expectFailure (failure, openFailure);
        EXPECT_EQ (bench.trace(), c.expectedTrace);
        EXPECT_EQ (bench.reporters.getStatuses(), Strings ({initializingText, failedText}));
        // A run that fails while opening ports reports no progress beyond the initial -1.0.
        EXPECT_EQ (bench.reporters.getProgress(), std::vector<double>{-1.0});
    }
}

//==============================================================================
// Prepare has erased the device before the memory map shows whether the image
// holds anything for it. A run that would write nothing must fail there, send
// no write at all (not even the blanking pass) and never report success.
TEST (FirmwareProgrammerTest, ImageWithNothingForTheRegionsFailsAfterTheMemoryMap)
{
    const struct
    {
        const char* name;
        EmulatedDeviceConfig config;
        juce::MemoryBlock image;
        Strings expectedTrace;
    } cases[] = {
        {"no regions", withRegions (plainProduct(), {}),
         FirmwareImageBuilder().record (0x0000, 0x400).buildMemoryBlock(), preamble},
        {"no regions, device already in update mode", startingInUpdateMode (withRegions (plainProduct(), {})),
         FirmwareImageBuilder().record (0x0000, 0x400).buildMemoryBlock(), Strings ({"0x7B", "0x78"})},
        {"every block outside the regions", withRegions (plainProduct(), {{0x1000, 0x1000}, {0x4000, 0x100}}),
         FirmwareImageBuilder()
             .record (0x0000, 0x1000)
             .record (0x2000, 0x1000)
             .record (0x4100, 0x200)
             .buildMemoryBlock(),
         preamble},
        {"only an empty record inside the region", withRegions (plainProduct(), {{0x0000, 0x10000}}),
         FirmwareImageBuilder().record (0x0100, 0).record (0x20000, 0x100).buildMemoryBlock(), preamble},
        {"no records at all", withRegions (plainProduct(), {{0x0000, 0x10000}}),
         FirmwareImageBuilder().buildMemoryBlock(), preamble},
        {"blanking product, region at 0, image beyond it",
         withRegions (blankingProduct(), {{0x0000, 0x1000}}),
         FirmwareImageBuilder().record (0x8000, 0x100).buildMemoryBlock(), preamble},
        {"blanking product, no regions", withRegions (blankingProduct(), {}),
         FirmwareImageBuilder().record (0x0000, 0x100).buildMemoryBlock(), preamble},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingBench bench (c.config);

        const auto failure = bench.update (c.image);

        // Prepare is in every trace but no write follows, and the blanking product's one-byte pass
        // is skipped too.
        bench.expectFailure (failure, noDataFailure);
        EXPECT_EQ (bench.trace(), c.expectedTrace);
        EXPECT_EQ (bench.reporters.getStatuses(), Strings ({initializingText, failedText}));
        EXPECT_EQ (bench.reporters.getProgress(), std::vector<double>{-1.0});
    }
}

//==============================================================================
Bytes blank (size_t count)
{
    // Erased-flash content: count bytes of 0xFF.
    return Bytes (count, 0xFF);
}

// The bytes FirmwareImageBuilder's pattern gives at those addresses, used to build records and to
// check flash read back after a record of a given length.
Bytes pattern (uint32_t address, size_t count)
{
    Bytes bytes;

    for (size_t i = 0; i < count; ++i)
        bytes.push_back (FirmwareImageBuilder::patternByte (address + i));

    return bytes;
}

// Erased flash already reads 0xFF, so blank chunks are sent only where a region
// starts; the others still count for the status and the progress.
TEST (FirmwareProgrammerTest, BlankChunksAreWrittenOnlyAtARegionsStart)
{
    // First case: chunk 0x000 is blank but starts the region, so it is written. Chunk 0x100 is
    // blank and skipped, yet still reported. Chunk 0x200 holds the pattern and is written.
    const struct
    {
        const char* name;
        std::vector<Region> regions;
        juce::MemoryBlock image;
        Strings expectedWrites;
        std::vector<uint32_t> expectedStatusAddresses;
    } cases[] = {
        {"blank chunk at the region's start, another after it",
         {{0x0000, 0x10000}},
         FirmwareImageBuilder()
             .record (0x0000, concat (blank (512), pattern (0x200, 256)))
             .buildMemoryBlock(),
         {write (0x000, 256), write (0x200, 256)},
         {0x000, 0x100, 0x200}},
        {"blank image block inside the region",
         {{0x0000, 0x10000}},
         FirmwareImageBuilder().record (0x0400, blank (256)).record (0x0800, 16).buildMemoryBlock(),
         {write (0x800, 16)},
         {0x400, 0x800}},
        {"blank start of a second region, short blank rest",
         {{0x0000, 0x1000}, {0x2000, 0x1000}},
         FirmwareImageBuilder().record (0x2000, blank (300)).buildMemoryBlock(),
         {write (0x2000, 256)},
         {0x2000, 0x2100}},
        {"a single byte that is not 0xFF makes the chunk count",
         {{0x0000, 0x10000}},
         FirmwareImageBuilder().record (0x0100, concat (blank (255), {0x7F})).buildMemoryBlock(),
         {write (0x100, 256)},
         {0x100}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingBench bench (withRegions (plainProduct(), c.regions));

        const auto failure = bench.update (c.image);

        ASSERT_EQ (describe (failure), "no exception");
        bench.expectImageWritten (c.image);
        // Only the writes are compared, because the preamble is the same in every case.
        EXPECT_EQ (writesOnly (bench.trace()), c.expectedWrites);

        Strings expectedStatuses{initializingText};
        for (const auto address : c.expectedStatusAddresses)
            expectedStatuses.push_back (writingAt (address));
        expectedStatuses.push_back (completeText);
        EXPECT_EQ (bench.reporters.getStatuses(), expectedStatuses);

        const auto progress = bench.reporters.getProgress();
        // One progress value per reported chunk, written or skipped, plus the initial -1.0.
        EXPECT_EQ (progress.size(), c.expectedStatusAddresses.size() + 1);
        EXPECT_EQ (progress.back(), 1.0);
    }
}

//==============================================================================
TEST (FirmwareProgrammerTest, BlankingPassOnlyForItsProductAndARegionAtZero)
{
    // Four one-byte writes, each preceded by its own prepare, going down from 0x8000 to 0x0000.
    const Strings blankingPass{"0x7B", write (0x8000, 1), "0x7B", write (0x6000, 1),
                               "0x7B", write (0x4000, 1), "0x7B", write (0x0000, 1)};
    // A 0x300-byte image in 256-byte blocks.
    const Strings imageWrites{write (0x000, 256), write (0x100, 256), write (0x200, 256)};
    const auto image = FirmwareImageBuilder().record (0x0000, 0x300).buildMemoryBlock();

    const struct
    {
        const char* name;
        EmulatedDeviceConfig config;
        Strings expectedTrace;
        std::vector<uint32_t> expectedStatusAddresses;
    } cases[] = {
        {"Quenby 0x33/1, region at 0",
         withRegions (blankingProduct(), {{0x0000, 0x10000}}),
         concat (concat (preamble, blankingPass), imageWrites),
         {0x000, 0x100, 0x200}},
        {"Quenby 0x33/1, region at 0 second in the map",
         withRegions (blankingProduct(), {{0x20000, 0x100}, {0x0000, 0x10000}}),
         concat (concat (preamble, blankingPass), imageWrites),
         {0x000, 0x100, 0x200}},
        // The pass prepares, which erases the flash: it comes before the
        // first region's data, not just before the region at 0.
        {"Quenby 0x33/1, region at 0 after one that holds image data",
         withRegions (blankingProduct(), {{0x0200, 0xFE00}, {0x0000, 0x0200}}),
         concat (concat (preamble, blankingPass),
                 {write (0x200, 256), write (0x000, 256), write (0x100, 256)}),
         {0x200, 0x000, 0x100}},
        {"Quenby 0x33/1, region at 0x100",
         withRegions (blankingProduct(), {{0x0100, 0x10000}}),
         concat (preamble, {write (0x100, 256), write (0x200, 256)}),
         {0x100, 0x200}},
        {"Quenby 0x33/3",
         withRegions (EmulatedDeviceConfig::quenby (0x33, 0x03, 0x13), {{0x0000, 0x10000}}),
         concat (preamble, imageWrites),
         {0x000, 0x100, 0x200}},
        {"Quenby 0x34/1",
         withRegions (EmulatedDeviceConfig::quenby (0x34, 0x01, 0x11), {{0x0000, 0x10000}}),
         concat (preamble, imageWrites),
         {0x000, 0x100, 0x200}},
        {"Strella 0x33/1",
         withRegions (EmulatedDeviceConfig::strella (0x33, 0x01, 0x11), {{0x0000, 0x10000}}),
         concat (preamble, imageWrites),
         {0x000, 0x100, 0x200}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingBench bench (c.config);

        const auto failure = bench.update (image);

        ASSERT_EQ (describe (failure), "no exception");
        bench.expectImageWritten (image);
        EXPECT_EQ (bench.trace(), c.expectedTrace);

        // Image chunks here are 256 bytes long, so every one-byte write belongs to the pass and
        // must carry 0xFF.
        for (const auto& command : writesIn (bench.device().getCommandLog()))
            if (command.length == 1)
            {
                EXPECT_EQ (command.data, Bytes{0xFF}) << "at " << command.address;
            }

        // The pass is no chunk of the image: it is neither reported nor counted.
        Strings expectedStatuses{initializingText};
        for (const auto address : c.expectedStatusAddresses)
            expectedStatuses.push_back (writingAt (address));
        expectedStatuses.push_back (completeText);
        EXPECT_EQ (bench.reporters.getStatuses(), expectedStatuses);
        EXPECT_EQ (bench.reporters.getProgress().size(), c.expectedStatusAddresses.size() + 1);
    }
}

//==============================================================================
TEST (FirmwareProgrammerTest, WritesAreResentOnlyAfterErrorTwelveAndAtMostTwice)
{
    // Only error code 12 on an image chunk leads to a resend, up to two resends, so three attempts
    // in all. Error 11, and error 12 during the blanking pass, end the run at once.
    const struct
    {
        const char* name;
        EmulatedDeviceConfig config;
        Fault fault;
        std::string expectedFailure;
        Strings expectedWrites;
    } cases[] = {
        {"error 12 twice, then acknowledged",
         plainProduct(),
         Fault::errorReport (12, 2),
         "no exception",
         {write (0x000, 256), write (0x000, 256), write (0x000, 256), write (0x100, 256),
          write (0x200, 256)}},
        {"error 12 three times",
         plainProduct(),
         Fault::errorReport (12, 3),
         "CommTargetException (0x7A, 12): Command 0x7A failed",
         {write (0x000, 256), write (0x000, 256), write (0x000, 256)}},
        {"error 11 is not resent",
         plainProduct(),
         Fault::errorReport (11, 1),
         "CommTargetException (0x7A, 11): The device could not execute command 0x7A in its current mode",
         {write (0x000, 256)}},
        {"error 12 in the blanking pass is not resent",
         blankingProduct(),
         Fault::errorReport (12, 1),
         "CommTargetException (0x7A, 12): Command 0x7A failed",
         {write (0x8000, 1)}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingBench bench (c.config);
        // The fault answers the first write or writes with the given error, for as many times as
        // its count says.
        bench.device().addFault (DeviceProtocol::writeCommand, c.fault);
        const auto image = FirmwareImageBuilder().record (0x0000, 0x300).buildMemoryBlock();

        const auto failure = bench.update (image);

        const auto writes = writesIn (bench.device().getCommandLog());
        EXPECT_EQ (writesOnly (bench.trace()), c.expectedWrites);

        // Failing cases are checked by expectFailure and skip the checks that need a finished
        // image.
        if (c.expectedFailure != "no exception")
        {
            bench.expectFailure (failure, c.expectedFailure);
            continue;
        }

        ASSERT_EQ (describe (failure), c.expectedFailure);
        bench.expectImageWritten (image);

        // The same message each time, and the chunk reported once.
        ASSERT_GE (writes.size(), 3u);
        // A resend must repeat the earlier message byte for byte.
        EXPECT_EQ (writes[1].received.payload, writes[0].received.payload);
        EXPECT_EQ (writes[2].received.payload, writes[0].received.payload);
        EXPECT_EQ (bench.reporters.getStatuses(),
                   Strings ({initializingText, writingAt (0x000), writingAt (0x100), writingAt (0x200),
                             completeText}));
        // Three chunks of a 0x300-byte image give 1/3, 2/3 and 1.0; the resends add no progress.
        EXPECT_EQ (bench.reporters.getProgress(), std::vector<double> ({-1.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
    }
}

// Device faults that end a run at once, whatever command they hit.
TEST (FirmwareProgrammerTest, FailedExchangesEndTheRun)
{
    const struct
    {
        const char* name;
        uint8_t command;
        Fault fault;
        std::string expectedFailure;
        Strings expectedTrace;
    } cases[] = {
        {"prepare refused",
         DeviceProtocol::prepareCommand,
         Fault::errorReport (0, 1),
         "CommTargetException (0x7B, 0): Command 0x7B is not implemented by the device. Please ensure that "
         "the "
         "device is in update mode before starting the update",
         {"0x71", "0x7B"}},
        {"memory map damaged", DeviceProtocol::memoryMapCommand, Fault::badChecksum (1),
         "CommHostException (CorruptData): The device returned corrupt data", preamble},
        {"write answered with another command", DeviceProtocol::writeCommand,
         Fault::wrongCommand (DeviceProtocol::memoryMapReply, 1), unexpectedMessageFailure,
         concat (preamble, {write (0x000, 256)})},
        {"write out of range", DeviceProtocol::writeCommand, Fault::errorReport (5, 1),
         "CommTargetException (0x7A, 5): Command 0x7A specified an out-of-range index for the device",
         concat (preamble, {write (0x000, 256)})},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingBench bench (plainProduct());
        // Each case arms one fault on one command of an otherwise plain device.
        bench.device().addFault (c.command, c.fault);

        const auto failure = bench.update (FirmwareImageBuilder().record (0x0000, 0x300).buildMemoryBlock());

        bench.expectFailure (failure, c.expectedFailure);
        EXPECT_EQ (bench.trace(), c.expectedTrace);
    }
}

// The device stops answering in the middle of the image: the run waits out the
// write limit once, and what was acknowledged before stays written.
TEST (FirmwareProgrammerTest, DeviceUnpluggedAtTheThirdWriteEndsTheRunAfterTheWriteLimit)
{
    ProgrammingBench bench (plainProduct());
    // The device disconnects on receiving the third write, so that write is in the trace but never
    // answered.
    bench.device().failAtWrite (3, EmulatedDevice::WriteFailure::Disconnect);
    const auto image = FirmwareImageBuilder().record (0x0000, 0x400).buildMemoryBlock();
    const auto started = std::chrono::steady_clock::now();

    const auto failure = bench.update (image);

    // The run must have waited at least the write timeout before giving up.
    EXPECT_GE (std::chrono::steady_clock::now() - started,
               std::chrono::milliseconds (DeviceProtocol::writeTimeoutMs));
    bench.expectFailure (failure, "CommHostException (NoResponse): No reponse was received from the device");
    EXPECT_TRUE (bench.device().isUnplugged());
    EXPECT_EQ (bench.trace(),
               concat (preamble, {write (0x000, 256), write (0x100, 256), write (0x200, 256)}));
    EXPECT_EQ (bench.reporters.getStatuses(),
               Strings ({initializingText, writingAt (0x000), writingAt (0x100), failedText}));
    // A 0x400-byte image has four chunks, so the two acknowledged ones give 0.25 and 0.5; the
    // unanswered third adds nothing.
    EXPECT_EQ (bench.reporters.getProgress(), std::vector<double> ({-1.0, 0.25, 0.5}));

    // The first two chunks, 0x200 bytes, must hold the image's pattern after the failure.
    const auto written = bench.device().readFlash (0x0000, 0x200);
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (*written, pattern (0x0000, 0x200));
}

//==============================================================================
// Memory maps that cannot be followed without writing wrong data or looping.
TEST (FirmwareProgrammerTest, InvalidMemoryMapsEndTheRunBeforeAnyWrite)
{
    const struct
    {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"empty", {}},
        {"shorter than the block size", {0x00, 0x01}},
        {"no region count", {0x00, 0x01, 0x00}},
        {"block size 0", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        {"two regions announced, one given",
         {0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        {"region cut short", {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"region one byte past 0x7FFFFFFF",
         {0x00, 0x01, 0x00, 0x01, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x01}},
        {"region at 0x80000000", {0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}},
        {"region wrapping round the address space",
         {0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x00}},
        {"valid region before an invalid one", {0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                                                0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingBench bench (plainProduct());
        // Replaces the memory-map reply with the case's raw payload. The case names say how each
        // payload is malformed.
        bench.device().setReplyPayload (DeviceProtocol::memoryMapCommand, c.payload);

        const auto failure = bench.update (FirmwareImageBuilder().record (0x0000, 0x300).buildMemoryBlock());

        bench.expectFailure (failure, unexpectedMessageFailure);
        // Each run must stop right after the memory map, with no write sent.
        EXPECT_EQ (bench.trace(), preamble);
    }
}

// A damaged image must not cost the device the firmware it runs: nothing at
// all, not even prepare (which erases), is sent before the image is known good.
TEST (FirmwareProgrammerTest, ImageCutShortEndsTheRunBeforeTheDeviceIsTouched)
{
    ProgrammingBench bench (plainProduct());

    // The second record is cut short, so the image cannot be read to its end.
    const auto failure = bench.update (
        FirmwareImageBuilder().record (0x0000, 0x100).truncatedRecord (0x0100, 1000, 100).buildMemoryBlock());

    bench.expectFailure (failure, "BinFileException: Unexpected end of file encoutered");
    EXPECT_TRUE (bench.trace().empty());
    // The device was never sent enter, so it is still in its normal mode.
    EXPECT_FALSE (bench.device().isInUpdateMode());
}

// Bytes beyond a region's end would land in memory the device did not offer;
// a device that does not clip such a write refuses it with error 5.
TEST (FirmwareProgrammerTest, ChunksEndAtTheRegionsEnd)
{
    // Worked limits: 0xF80 + 0x80 reaches the 0x1000 end. A block size of 300 in a 0x400 region
    // gives 300, 300, 300 and 124. A region at 0x7FFFFF00 of length 0x100 ends at 0x80000000, so
    // bytes beyond it, and the last case's record at 0x80000100, are never sent.
    const struct
    {
        const char* name;
        uint16_t blockSize;
        std::vector<Region> regions;
        juce::MemoryBlock image;
        Strings expectedWrites;
    } cases[] = {
        {"image runs past the region",
         256,
         {{0x0000, 0x1000}},
         FirmwareImageBuilder().record (0x0F80, 0x200).buildMemoryBlock(),
         {write (0xF80, 0x80)}},
        {"the rest lands in the next region",
         256,
         {{0x0000, 0x1000}, {0x1100, 0x100}},
         FirmwareImageBuilder().record (0x0F80, 0x200).buildMemoryBlock(),
         {write (0xF80, 0x80), write (0x1100, 0x80)}},
        {"adjacent regions",
         256,
         {{0x0000, 0x1080}, {0x1080, 0x100}},
         FirmwareImageBuilder().record (0x1000, 0x200).buildMemoryBlock(),
         {write (0x1000, 0x80), write (0x1080, 0x100)}},
        {"block size that does not divide the region",
         300,
         {{0x0000, 0x400}},
         FirmwareImageBuilder().record (0x0000, 0x800).buildMemoryBlock(),
         {write (0, 300), write (300, 300), write (600, 300), write (900, 124)}},
        {"region ending at 0x7FFFFFFF",
         256,
         {{0x7FFFFF00, 0x100}},
         FirmwareImageBuilder().record (0x7FFFFF00, 0x200).buildMemoryBlock(),
         {write (0x7FFFFF00, 0x100)}},
        {"region ending at 0x7FFFFFFF, smaller blocks",
         0x80,
         {{0x7FFFFF00, 0x100}},
         FirmwareImageBuilder().record (0x7FFFFE80, 0x200).record (0x80000100, 0x10).buildMemoryBlock(),
         {write (0x7FFFFF00, 0x80), write (0x7FFFFF80, 0x80)}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgrammingBench bench (withRegions (plainProduct(), c.regions, c.blockSize));

        const auto failure = bench.update (c.image);

        ASSERT_EQ (describe (failure), "no exception");
        bench.expectImageWritten (c.image);
        EXPECT_EQ (writesOnly (bench.trace()), c.expectedWrites);
        // Progress still ends at exactly 1.0 when chunks are clipped at region ends.
        EXPECT_EQ (bench.reporters.getProgress().back(), 1.0);
    }
}

//==============================================================================
struct RandomImage
{
    juce::MemoryBlock file;
    uint32_t firstAddress = 0;
    // The end, exclusive, of the last block, before any gap that follows it.
    uint32_t endAddress = 0;
    // Every block, as its start address and length.
    std::vector<Region> blocks;

    // Treats both as half-open intervals, and a zero-length one overlaps nothing. E.g. block
    // {0x100, 0x10} and region {0x110, 0x10} do not overlap, because 0x110 < 0x110 is false.
    bool hasAnyByteIn (const std::vector<Region>& regions) const
    {
        const auto overlap = [] (const Region& a, const Region& b) {
            return a.length > 0 && b.length > 0 && a.start < b.start + b.length &&
                   b.start < a.start + a.length;
        };

        return std::any_of (blocks.begin(), blocks.end(),
                            [&] (const Region& block)
                            {
                                return std::any_of (regions.begin(), regions.end(),
                                                    [&] (const Region& region)
                                                    { return overlap (block, region); });
                            });
    }
};

// Ascending blocks with gaps or none, data with runs of 0xFF of every length.
RandomImage makeRandomImage (std::mt19937& random)
{
    // uniform_int_distribution includes both bounds.
    const auto pick = [&random] (uint32_t low, uint32_t high)
    { return std::uniform_int_distribution<uint32_t> (low, high) (random); };

    FirmwareImageBuilder builder;
    RandomImage image;
    image.firstAddress = pick (0, 0x40000);
    auto address = image.firstAddress;

    for (auto blocks = pick (1, 5); blocks > 0; --blocks)
    {
        // About one block in ten is empty, which tests records without data.
        const auto length = pick (0, 9) == 0 ? 0 : pick (1, 2000);
        Bytes data;

        while (data.size() < length)
        {
            // A run never goes past the block's remaining length.
            const auto run = std::min<size_t> (length - data.size(), pick (1, 600));

            // One run in three is 0xFF, giving blank chunks of many lengths and positions.
            if (pick (0, 2) == 0)
                data.insert (data.end(), run, 0xFF);
            else
                for (size_t i = 0; i < run; ++i)
                    data.push_back ((uint8_t)random());
        }

        builder.record (address, data);
        image.blocks.push_back ({address, length});
        address += length;
        image.endAddress = address;
        // One time in three there is no gap, so consecutive blocks may touch.
        address += pick (0, 2) == 0 ? 0 : pick (1, 3000);
    }

    image.file = builder.buildMemoryBlock();
    return image;
}

// One to four regions, some touching, around the image, in any order.
std::vector<Region> makeRandomRegions (std::mt19937& random, const RandomImage& image)
{
    const auto pick = [&random] (uint32_t low, uint32_t high)
    { return std::uniform_int_distribution<uint32_t> (low, high) (random); };

    std::vector<Region> regions;
    // Starts up to 0x200 below the image; min keeps the subtraction from going below 0.
    auto address = image.firstAddress - std::min (image.firstAddress, pick (0, 0x200));

    for (auto count = pick (1, 4); count > 0; --count)
    {
        const auto length = pick (1, 0x1000);
        regions.push_back ({address, length});
        // Regions may touch or leave gaps, and need not cover the image, so some rounds have no
        // data inside any region.
        address += length + (pick (0, 2) == 0 ? 0 : pick (1, 0x800));
    }

    // Shuffling makes the memory map list regions out of address order.
    std::shuffle (regions.begin(), regions.end(), random);
    return regions;
}

bool startsARegion (const std::vector<Region>& regions, uint32_t address)
{
    return std::any_of (regions.begin(), regions.end(),
                        [address] (const Region& r) { return r.start == address; });
}

TEST (FirmwareProgrammerTest, RandomImagesAndMemoryMapsEndUpInTheFlash)
{
    // A fixed seed makes mt19937 give the same sequence on every run. The distribution results may
    // still differ between standard libraries, whose distributions are not specified bit for bit.
    std::mt19937 random (20240611);

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);
        const auto image = makeRandomImage (random);
        const auto regions = makeRandomRegions (random, image);
        // A new block size in 1..512 for each round, independent of the region sizes.
        const auto blockSize = (uint16_t)std::uniform_int_distribution<int> (1, 512) (random);
        ProgrammingBench bench (withRegions (plainProduct(), regions, blockSize));

        const auto failure = bench.update (image.file);

        // A round with no image byte inside any region must fail with the no-data error straight
        // after the preamble.
        if (!image.hasAnyByteIn (regions))
        {
            bench.expectFailure (failure, noDataFailure);
            EXPECT_EQ (bench.trace(), preamble);
            continue;
        }

        ASSERT_EQ (describe (failure), "no exception");
        bench.expectImageWritten (image.file);

        for (const auto& command : writesIn (bench.device().getCommandLog()))
        {
            // No write may exceed the device's block size, whatever clipping at region ends takes
            // place.
            EXPECT_LE (command.length, blockSize);

            // A write of all 0xFF must be a region's first chunk; blank chunks elsewhere are
            // skipped.
            if (std::all_of (command.data.begin(), command.data.end(), [] (uint8_t b) { return b == 0xFF; }))
            {
                EXPECT_TRUE (startsARegion (regions, command.address))
                    << "blank write at " << command.address;
            }
        }

        const auto progress = bench.reporters.getProgress();
        // Progress may repeat a value but never goes backward, since is_sorted allows equal
        // neighbours.
        EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));

        // More than the initial -1.0 means at least one chunk was counted, and then the last value
        // must be exactly 1.0.
        if (progress.size() > 1)
        {
            EXPECT_EQ (progress.back(), 1.0);
        }
    }
}

} // namespace
