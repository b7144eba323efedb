/*
 * Tests for ScanForDevicesThread. It is checked as it finds the emulated device on the bench's
 * ports, as it returns no devices when nothing can answer, and as it ends the modal state with an
 * empty list when the port system throws anything at all. Each test builds the worker from a
 * catalogue, a port system, a page and a reporter. It then runs the worker modally, waits for it
 * with finishWithin and takes the devices.
 */
#include "WorkerTestSupport.h"

#include "device/CommException.h"
#include "device/SysexException.h"
#include "tests/support/EmulatedDeviceBench.h"
#include "update/ScanForDevicesThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

using namespace WorkerTestSupport;

namespace
{
// The device name set here is the one FindsTheEmulatedDevice expects getDeviceName to return.
EmulatedDeviceConfig synthConfig()
{
    auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
    config.deviceName = "Bench Synth";
    return config;
}

class ScanThreadTest : public ::testing::Test
{
protected:
    // gtest builds a fresh fixture for every test, so a bench changed by one test never leaks into
    // another.
    EmulatedDeviceBench bench{synthConfig()};
    ShownPage page;
    RecordingReporter reporter;
};

TEST_F (ScanThreadTest, FindsTheEmulatedDevice)
{
    ScanForDevicesThread worker ({bench.product}, bench.ports, &page, &reporter);

    // A modal result of 1 is what these tests expect when the worker finishes on its own;
    // finishWithin must then join the thread within patienceMs.
    ASSERT_EQ (startAndRunModally (worker, page), 1);
    ASSERT_TRUE (worker.finishWithin (patienceMs));

    auto devices = worker.takeDevices();
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_EQ (devices[0]->getDeviceName(), "Bench Synth");
    EXPECT_EQ (devices[0]->getFirmwareVersion(), "1.23");
    EXPECT_EQ (devices[0]->getProduct().name, bench.product.name);
    // Scanning reports exactly one status text.
    EXPECT_EQ (reporter.getTexts(), juce::StringArray{"Identifying devices..."});
    // takeDevices hands the list over, so a second call finds it empty.
    EXPECT_TRUE (worker.takeDevices().empty());
}

TEST_F (ScanThreadTest, NothingAnswersGivesNoDevices)
{
    struct Case
    {
        const char* name;
        std::function<TargetsInfo (EmulatedDeviceBench&)> catalogue;
    };

    // SilentDevice silences the shared bench for good, so it must stay last; any case after it
    // would also meet a silent device.
    const Case cases[] = {
        {"EmptyCatalogue", [] (EmulatedDeviceBench&) { return TargetsInfo{}; }},
        {"NoMatchingPort",
         [] (EmulatedDeviceBench& b)
         {
             auto product = b.product;
             product.ports = {{"Nobody's MIDI", 1}};
             return TargetsInfo{product};
         }},
        {"SilentDevice",
         [] (EmulatedDeviceBench& b)
         {
             b.device.setSilent (true);
             return TargetsInfo{b.product};
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The catalogue lambda runs before the worker is built, so the bench is already silent
        // when the scan starts.
        ScanForDevicesThread worker (c.catalogue (bench), bench.ports, &page, &reporter);

        ASSERT_EQ (startAndRunModally (worker, page), 1);
        ASSERT_TRUE (worker.finishWithin (patienceMs));
        EXPECT_TRUE (worker.takeDevices().empty());
    }
}

TEST_F (ScanThreadTest, WorksTheSameWithoutPageOrReporter)
{
    // With no page there is no modal loop, so the thread is started directly and waited on until
    // it ends.
    ScanForDevicesThread worker ({bench.product}, bench.ports, nullptr, nullptr);
    worker.startThread();

    ASSERT_TRUE (worker.waitForThreadToExit (patienceMs));
    EXPECT_EQ (worker.takeDevices().size(), 1u);
}

// A port system that fails, as a broken MIDI driver might, with whatever it is given to throw.
class FailingPortSystem : public MidiPortSystem
{
public:
    explicit FailingPortSystem (std::function<void()> throwIt)
        : fail (std::move (throwIt))
    {
    }

    // Every call to getInputNames throws whatever throwIt throws; the empty return is only reached
    // if it does not throw.
    juce::StringArray getInputNames() override
    {
        fail();
        return {};
    }

    // The other members report no ports and open nothing, so only getInputNames can fail.
    juce::StringArray getOutputNames() override { return {}; }

    std::unique_ptr<MidiInputPort> openInput (int, juce::MidiInputCallback&) override { return nullptr; }

    std::unique_ptr<MidiOutputPort> openOutput (int) override { return nullptr; }

private:
    std::function<void()> fail;
};

TEST_F (ScanThreadTest, UnexpectedFailureEndsTheModalStateWithNoDevices)
{
    struct Case
    {
        const char* name;
        std::function<void()> throwIt;
    };

    // The cases range from device-layer exceptions through standard ones to a thrown int that is
    // no exception type. The worker must still end the modal state with 1 and an empty list.
    const Case cases[] = {
        {"CommException", [] { throw CommException(); }},
        {"SysexException", [] { throw kvt::SysexException (kvt::SysexErrorType::SystemError); }},
        {"BadAlloc", [] { throw std::bad_alloc(); }},
        {"RuntimeError", [] { throw std::runtime_error ("driver gone"); }},
        {"NotAnException", [] { throw 42; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the worker, so the port system outlives it.
        FailingPortSystem ports (c.throwIt);
        ScanForDevicesThread worker ({bench.product}, ports, &page, &reporter);

        ASSERT_EQ (startAndRunModally (worker, page), 1);
        ASSERT_TRUE (worker.finishWithin (patienceMs));
        EXPECT_TRUE (worker.takeDevices().empty());
    }
}
} // namespace
