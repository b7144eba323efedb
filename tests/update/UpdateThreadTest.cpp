/*
 * Tests for UpdateThread. It takes an identified device, an image, a page and separate status and
 * progress reporters, and runs the device's update on a thread. It records a Result and a failure
 * text for the user. The emulated bench covers real programming and device or image faults.
 * ScriptedDevice replaces the update with a callable that either throws a chosen exception or
 * records what it was given.
 */
#include "WorkerTestSupport.h"

#include "device/CommException.h"
#include "device/CommHostException.h"
#include "device/CommTargetException.h"
#include "device/SysexException.h"
#include "firmware/BinFile.h"
#include "firmware/BinFileException.h"
#include "tests/support/EmulatedDeviceBench.h"
#include "tests/support/FirmwareImageBuilder.h"
#include "update/UpdateThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

using namespace WorkerTestSupport;

namespace
{
using Result = UpdateThread::Result;

// Expected whenever the caught value carries no text: an empty runtime_error or a thrown int.
const char* const unexpectedFailureText = "An unexpected error occurred while updating the device";

// The message the image reader gives for image.
juce::String binFileMessageFor (const juce::MemoryBlock& image)
{
    // false keeps no copy of the block, so image must outlive the stream and reader.
    juce::MemoryInputStream stream (image, false);
    BinFile reader (stream);

    try
    {
        reader.scanBlocks();
    }
    catch (const BinFileException& e)
    {
        return e.what();
    }

    // Matches no failure text, so an image that reads cleanly makes the comparison fail.
    return "(read without error)";
}

class UpdateThreadTest : public ::testing::Test
{
protected:
    ShownPage page;
    RecordingReporter reporter;
};

TEST_F (UpdateThreadTest, ProgramsTheEmulatedDevice)
{
    EmulatedDeviceBench bench (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15));
    // The second record starts at 0x4000, which the status text checked below must mention.
    const auto image =
        FirmwareImageBuilder().record (0x0000, 0x800).record (0x4000, 0x123).buildMemoryBlock();
    // The one reporter serves as both status and progress reporter, so texts and progress values
    // land in one recorder.
    UpdateThread worker (bench.makeIdentifiedTarget(), image, &page, &reporter, &reporter);

    ASSERT_EQ (startAndRunModally (worker, page), 1);
    ASSERT_TRUE (worker.finishWithin (patienceMs));

    EXPECT_EQ (worker.getResult(), Result::succeeded);
    EXPECT_TRUE (worker.getFailureText().isEmpty());
    // An empty description means the flash now matches the image.
    EXPECT_EQ (bench.device.describeFlashDifferencesFrom (image), "");

    const auto texts = reporter.getTexts();
    EXPECT_TRUE (texts.contains ("Writing at address: 0x4000"));
    EXPECT_EQ (texts[texts.size() - 1], "Update is complete");
    ASSERT_FALSE (reporter.getProgressValues().empty());
    // The last progress value reported is exactly 1.0.
    EXPECT_EQ (reporter.getProgressValues().back(), 1.0);
}

TEST_F (UpdateThreadTest, EmulatedDeviceFailuresBecomeResultsWithTheirTexts)
{
    struct Case
    {
        const char* name;
        std::function<void (EmulatedDevice&)> prepare;
        juce::MemoryBlock image;
        Result expectedResult;
        juce::String expectedText;
    };

    const auto goodImage = FirmwareImageBuilder().record (0x0000, 0x100).buildMemoryBlock();
    const auto truncatedImage =
        FirmwareImageBuilder().truncatedRecord (0x0000, 0x100, 0x10).buildMemoryBlock();
    // The device offers 0 to 0xFFFF.
    const auto imageBeyondTheRegion = FirmwareImageBuilder().record (0x10000, 0x100).buildMemoryBlock();

    // The refusal code 11 given to the device reappears in the expected CommTargetException text.
    const Case cases[] = {
        {"DeviceRefusesUpdateMode",
         [] (EmulatedDevice& d)
         { d.setEnterUpdateBehaviour (EmulatedDevice::EnterUpdateBehaviour::Refuse, 11); },
         goodImage, Result::deviceFailure, CommTargetException (0x71, 11).what()},
        {"DeviceUnplugged", [] (EmulatedDevice& d) { d.unplug(); }, goodImage, Result::deviceFailure,
         CommException().what()},
        {"TruncatedImage", [] (EmulatedDevice&) {}, truncatedImage, Result::imageFileFailure,
         binFileMessageFor (truncatedImage)},
        {"ImageBeyondTheDevicesRegion", [] (EmulatedDevice&) {}, imageBeyondTheRegion,
         Result::imageFileFailure,
         "The firmware image holds no data for this device's memory; the device was erased and is waiting in "
         "its update mode for a correct image"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EmulatedDeviceBench bench (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15));
        // The target is made before prepare injects the fault, so only the update itself meets it.
        auto device = bench.makeIdentifiedTarget();
        c.prepare (bench.device);
        UpdateThread worker (std::move (device), c.image, &page, &reporter, &reporter);

        ASSERT_EQ (startAndRunModally (worker, page), 1);
        ASSERT_TRUE (worker.finishWithin (patienceMs));

        EXPECT_EQ (worker.getResult(), c.expectedResult);
        EXPECT_EQ (worker.getFailureText(), c.expectedText);
        // Every failure must give the user a non-empty text.
        EXPECT_TRUE (worker.getFailureText().isNotEmpty());
    }
}

struct ThrowCase
{
    const char* name;
    std::function<void()> throwIt;
    Result expectedResult;
    juce::String expectedText;
};

// BinFileException maps to imageFileFailure with its own message. Every other thrown value maps to
// deviceFailure: comm, SysEx and allocation errors keep their texts, and textless values get
// unexpectedFailureText.
const ThrowCase throwCases[] = {
    {"CommTargetException", [] { throw CommTargetException (0x7A, 5); }, Result::deviceFailure,
     CommTargetException (0x7A, 5).what()},
    {"CommHostException", [] { throw CommHostException (CommHostErrorKind::NoResponse); },
     Result::deviceFailure, CommHostException (CommHostErrorKind::NoResponse).what()},
    {"BinFileException", [] { throw BinFileException ("The image ends inside a record"); },
     Result::imageFileFailure, "The image ends inside a record"},
    {"PlainCommException", [] { throw CommException(); }, Result::deviceFailure,
     "An unspecified communication error has occured"},
    {"SysexException", [] { throw kvt::SysexException (kvt::SysexErrorType::Corrupt); },
     Result::deviceFailure, "MIDI SysEx message is corrupt"},
    {"BadAlloc", [] { throw std::bad_alloc(); }, Result::deviceFailure,
     "There was not enough memory to complete the operation"},
    {"ExceptionWithoutText", [] { throw std::runtime_error (""); }, Result::deviceFailure,
     unexpectedFailureText},
    {"NotAnException", [] { throw 42; }, Result::deviceFailure, unexpectedFailureText},
};

void PrintTo (const ThrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateThreadThrowTest : public UpdateThreadTest, public ::testing::WithParamInterface<ThrowCase>
{
};

TEST_P (UpdateThreadThrowTest, FailureEndsTheModalStateWithATextForTheUser)
{
    const auto& c = GetParam();
    // The lambda captures c by reference; this is valid because GetParam refers to an entry of the
    // static throwCases table.
    UpdateThread worker (std::make_shared<ScriptedDevice> (
                             [&c] (juce::InputStream&, StatusReporter*, ProgressReporter*) { c.throwIt(); }),
                         FirmwareImageBuilder().record (0, 16).buildMemoryBlock(), &page, &reporter,
                         &reporter);

    ASSERT_EQ (startAndRunModally (worker, page), 1);
    ASSERT_TRUE (worker.finishWithin (patienceMs));

    EXPECT_EQ (worker.getResult(), c.expectedResult);
    EXPECT_EQ (worker.getFailureText(), c.expectedText);
}

INSTANTIATE_TEST_SUITE_P (Failures, UpdateThreadThrowTest, ::testing::ValuesIn (throwCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (UpdateThreadTest, DeviceGetsTheImageAndTheReportersOrNone)
{
    const auto image = FirmwareImageBuilder().record (0x100, 0x40).buildMemoryBlock();

    // Without reporters there is no page either, so the thread is started without a modal loop,
    // and the device must receive null for both reporters.
    for (const bool withReporters : {true, false})
    {
        SCOPED_TRACE (withReporters ? "with reporters" : "without reporters");
        RecordingReporter recorder;
        juce::MemoryBlock imageRead;
        bool gotStatus = false;
        bool gotProgress = false;

        auto device = std::make_shared<ScriptedDevice> (
            [&] (juce::InputStream& stream, StatusReporter* status, ProgressReporter* progress)
            {
                // Reads the whole stream, so the test can check the device got the image byte for
                // byte.
                stream.readIntoMemoryBlock (imageRead);
                gotStatus = status != nullptr;
                gotProgress = progress != nullptr;

                if (status != nullptr)
                    status->setStatus ("Writing at address: 0x100");
                if (progress != nullptr)
                    progress->setProgress (0.5);
            });

        // The same recorder is passed as both reporters, or null for both.
        UpdateThread worker (device, image, withReporters ? &page : nullptr,
                             withReporters ? &recorder : nullptr, withReporters ? &recorder : nullptr);

        if (withReporters)
            ASSERT_EQ (startAndRunModally (worker, page), 1);
        else
            worker.startThread();

        ASSERT_TRUE (worker.finishWithin (patienceMs));
        EXPECT_EQ (worker.getResult(), Result::succeeded);
        EXPECT_EQ (imageRead, image);
        EXPECT_EQ (gotStatus, withReporters);
        EXPECT_EQ (gotProgress, withReporters);
        EXPECT_EQ (recorder.getTexts(),
                   withReporters ? juce::StringArray{"Writing at address: 0x100"} : juce::StringArray{});
        EXPECT_EQ (recorder.getProgressValues(),
                   withReporters ? std::vector<double>{0.5} : std::vector<double>{});
    }
}
} // namespace
