/*
 * Tests drive a real MidiTargetDevice firmware update through a SynchronousDeviceLink into an
 * EmulatedDevice, where the host learns of a reply, or of silence, as its send returns. The
 * fixture builds the device, the link and the target from the same plainProduct config, so the
 * target's product and the emulated device agree, and SetUp picks port index 0 for both
 * directions. The tests check that the image lands in flash, that a silence fault surfaces as a
 * NoResponse CommHostException, that the message observer runs ahead of the device, and that the
 * link's ports behave like real ones.
 */
#include "emulator/SynchronousDeviceLink.h"
#include "device/CommHostException.h"
#include "device/DeviceProtocol.h"
#include "device/KestrelTxSysexMsg.h"
#include "device/MidiTargetDevice.h"
#include "emulator/EmulatedDevice.h"
#include "tests/support/FirmwareImageBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Fault = EmulatedDevice::Fault;

constexpr const char* portName = "Linked Device";

EmulatedDeviceConfig plainProduct()
{
    auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
    // Sets the writable region the emulated device is configured with; the images built in these
    // tests start at addresses below its end.
    config.writableRegions = {{0x0000, 0x1000}};
    return config;
}

class CountingCallback : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override { ++received; }

    int received = 0;
};

// An identification request to every device of the plain product's family.
juce::MidiMessage identifyRequest()
{
    const auto config = plainProduct();
    KestrelHeader header;
    header.manufacturerId = config.manufacturerId;
    header.deviceId = 0x7F;
    header.familyId = config.familyId;
    header.productId = config.productId;

    kvt::KestrelTxSysexMsg request (header, DeviceProtocol::identifyCommand);
    request.finish();
    return juce::MidiMessage (request.getData(), (int)request.getDataSize());
}

class SynchronousDeviceLinkTest : public ::testing::Test
{
protected:
    EmulatedDevice device{plainProduct()};
    SynchronousDeviceLink link{device, portName};
    // The target is built from link, and link from device, so the declaration order matters:
    // members are initialised in that order.
    MidiTargetDevice target{plainProduct().toProduct (portName), link};

    void SetUp() override { target.setPortIndexes (0, 0); }

    void update (const juce::MemoryBlock& image)
    {
        juce::MemoryInputStream stream (image, false);
        // Runs the whole update from the calling test, and failures reach the test as exceptions
        // thrown from here.
        target.updateFirmware (stream, nullptr, nullptr);
    }
};
} // namespace

TEST_F (SynchronousDeviceLinkTest, AWholeUpdateWritesTheImage)
{
    const auto image =
        FirmwareImageBuilder().record (0x0100, 0x0300).record (0x0C00, 0x10).buildMemoryBlock();

    update (image);

    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");
    EXPECT_EQ (link.getInputNames(), juce::StringArray (portName));
    EXPECT_EQ (link.getOutputNames(), juce::StringArray (portName));
}

// The host learns of the silence as the send returns, and it is still a
// missing reply: the update fails as it would on real ports.
TEST_F (SynchronousDeviceLinkTest, SilenceIsAMissingReply)
{
    device.addFault (DeviceProtocol::prepareCommand, Fault::silence());
    const auto image = FirmwareImageBuilder().record (0x0100, 0x10).buildMemoryBlock();

    try
    {
        update (image);
        FAIL() << "the update succeeded without a reply to prepare";
    }
    catch (const CommHostException& e)
    {
        EXPECT_EQ (e.getKind(), CommHostErrorKind::NoResponse);
    }

    // Exactly one prepare and no write means the update stopped at the first missing reply, with
    // no retry and no further commands.
    EXPECT_EQ (device.countCommands (DeviceProtocol::prepareCommand), 1);
    EXPECT_EQ (device.countCommands (DeviceProtocol::writeCommand), 0);
}

TEST_F (SynchronousDeviceLinkTest, ObserverSeesEachMessageBeforeTheDevice)
{
    std::vector<size_t> commandsLoggedBefore;
    link.setMessageObserver ([this, &commandsLoggedBefore] (const juce::MidiMessage&)
                             { commandsLoggedBefore.push_back (device.getCommandLog().size()); });

    update (FirmwareImageBuilder().record (0x0100, 0x10).buildMemoryBlock());

    // Entry i records the command-log size when the observer saw message i, so a value of i shows
    // the observer ran before the device logged that message; equal counts show each observed
    // message reached the device.
    ASSERT_EQ (commandsLoggedBefore.size(), device.getCommandLog().size());
    for (size_t i = 0; i < commandsLoggedBefore.size(); ++i)
        EXPECT_EQ (commandsLoggedBefore[i], i);
}

// Like real ports: one open input and one open output at a time, and an
// input delivers nothing until it is started.
TEST_F (SynchronousDeviceLinkTest, PortsOpenOnceAndDeliverOnlyOnceStarted)
{
    CountingCallback callback;
    auto input = link.openInput (0, callback);
    auto output = link.openOutput (0);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);

    EXPECT_EQ (link.openInput (0, callback), nullptr);
    EXPECT_EQ (link.openOutput (0), nullptr);
    EXPECT_EQ (link.openInput (1, callback), nullptr);
    EXPECT_EQ (link.openOutput (1), nullptr);

    const auto request = identifyRequest();
    output->sendMessageNow (request);
    // The input has not been started, so the reply to this request is not delivered.
    EXPECT_EQ (callback.received, 0);

    input->start();
    output->sendMessageNow (request);
    EXPECT_EQ (callback.received, 1);

    // Destroying the input stops deliveries to the callback and frees the port, so a new open of
    // index 0 succeeds.
    input.reset();
    output->sendMessageNow (request);
    EXPECT_EQ (callback.received, 1);
    EXPECT_NE (link.openInput (0, callback), nullptr);
}
