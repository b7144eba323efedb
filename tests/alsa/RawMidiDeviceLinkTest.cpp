#include "emulator/RawMidiDeviceLink.h"
#include "device/DeviceProtocol.h"
#include "device/KestrelRxSysexMsg.h"
#include "device/KestrelTxSysexMsg.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/MidiByteStreamParser.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

constexpr int replyTimeoutMs = 5000;

EmulatedDeviceConfig plainDevice()
{
    auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
    config.deviceName = "Raw Link";
    return config;
}

KestrelHeader hostHeader (const EmulatedDeviceConfig& config)
{
    KestrelHeader header;
    header.manufacturerId = config.manufacturerId;
    header.longManufacturerId = config.longManufacturerId;
    header.deviceId = 0x7F;
    header.familyId = config.familyId;
    header.productId = config.productId;
    return header;
}

Bytes frameOf (const KestrelHeader& header, uint8_t command, const Bytes& payload = {})
{
    kvt::KestrelTxSysexMsg message (header, command);

    if (!payload.empty())
        message.append (payload.data(), (uint32_t)payload.size());

    message.finish();
    return Bytes (message.getData(), message.getData() + message.getDataSize());
}

// The emulated device on one end of a socket pair, played by the link; the
// test is the host on the other end.
class RawMidiDeviceLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        host = ends[1];
        link = std::make_unique<RawMidiDeviceLink> (device, ends[0]);
    }

    void TearDown() override
    {
        link.reset();

        if (host >= 0)
            ::close (host);
    }

    void sendFromHost (const Bytes& bytes, size_t pieceSize)
    {
        for (size_t offset = 0; offset < bytes.size(); offset += pieceSize)
        {
            const auto size = std::min (pieceSize, bytes.size() - offset);
            ASSERT_EQ (::write (host, bytes.data() + offset, size), (ssize_t)size);
        }
    }

    // Reads what the device sends until `count` messages have come, or the
    // time limit passes.
    std::vector<juce::MidiMessage> receiveOnHost (size_t count)
    {
        std::vector<juce::MidiMessage> messages;
        MidiByteStreamParser parser ([&] (const juce::MidiMessage& message)
                                     { messages.push_back (message); });

        while (messages.size() < count)
        {
            pollfd fd{host, POLLIN, 0};

            if (::poll (&fd, 1, replyTimeoutMs) <= 0)
                break;

            uint8_t buffer[512];
            const auto received = ::read (host, buffer, sizeof (buffer));

            if (received <= 0)
                break;

            parser.feed (buffer, (size_t)received);
        }

        return messages;
    }

    EmulatedDeviceConfig config = plainDevice();
    EmulatedDevice device{config};
    std::unique_ptr<RawMidiDeviceLink> link;
    int host = -1;
};

TEST_F (RawMidiDeviceLinkTest, ARequestInPiecesWithRealtimeBytesGetsTheDevicesReply)
{
    link->start();

    auto request = frameOf (hostHeader (config), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    request.insert (request.begin() + 3, 0xF8);
    request.insert (request.begin() + 7, 0xFE);
    sendFromHost (request, 2);

    const auto replies = receiveOnHost (1);
    ASSERT_EQ (replies.size(), 1u);

    kvt::KestrelRxSysexMsg reply;
    reply.append (replies[0].getRawData(), (uint32_t)replies[0].getRawDataSize());
    ASSERT_TRUE (reply.isComplete());
    EXPECT_EQ (reply.getCommand(), DeviceProtocol::identifyReply);
    EXPECT_EQ (Bytes (reply.getData(), reply.getData() + reply.getDataSize()),
               device.getIdentificationPayload());

    EXPECT_EQ (device.countCommands (DeviceProtocol::identifyCommand), 1);
    EXPECT_EQ (device.getIgnoredMessageCount(), 2) << "the two real-time bytes";

    // The counts are final once the link's thread is done.
    link->stop();
    EXPECT_EQ (link->getBytesReceived(), request.size());
    EXPECT_EQ (link->getBytesSent(), (uint64_t)replies[0].getRawDataSize());
}

// A device behind a slow cable takes the host's bytes no faster than its
// drain rate, and still gets the whole message: what it has not read waits
// in the stream.
TEST_F (RawMidiDeviceLinkTest, ADrainRateHoldsTheReadingBackWithoutLosingBytes)
{
    constexpr int bytesPerSecond = 2000;
    link->setDrainRate (bytesPerSecond);
    link->start();

    // A 0x72 write of 1,000 data bytes: about 1,150 bytes framed.
    Bytes payload (4 + 2 + 1000, 0x11);
    const auto request = frameOf (hostHeader (config), DeviceProtocol::writeCommand, payload);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    sendFromHost (request, request.size());

    juce::Thread::sleep (200);
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    const auto readSoFar = link->getBytesReceived();
    // A slow machine reads less, never more: the rate plus one read's worth.
    EXPECT_LE ((double)readSoFar, elapsedMs * bytesPerSecond / 1000.0 + bytesPerSecond / 100 + 1);
    EXPECT_LT (readSoFar, request.size());

    for (int waitedMs = 0; link->getBytesReceived() < request.size() && waitedMs < replyTimeoutMs;
         waitedMs += 10)
        juce::Thread::sleep (10);

    link->stop();
    EXPECT_EQ (link->getBytesReceived(), request.size());
    EXPECT_EQ (device.countCommands (DeviceProtocol::writeCommand), 1);
    EXPECT_EQ (link->getDroppedSysexCount(), 0);
}

// Several requests written at once come out as several replies, in order,
// each whole: the link hands messages to the device one at a time.
TEST_F (RawMidiDeviceLinkTest, RequestsInOneWriteAreAnsweredInOrder)
{
    device.setRealtimeNoise (1, 1);
    link->start();

    Bytes requests;

    for (const uint8_t command : {DeviceProtocol::readVersionCommand, DeviceProtocol::memoryMapCommand})
    {
        const auto frame = frameOf (hostHeader (config), command);
        requests.insert (requests.end(), frame.begin(), frame.end());
    }

    sendFromHost (requests, requests.size());

    const auto messages = receiveOnHost (6);
    std::vector<uint8_t> sysexCommands;

    for (const auto& message : messages)
    {
        if (!message.isSysEx())
            continue;

        kvt::KestrelRxSysexMsg reply;
        reply.append (message.getRawData(), (uint32_t)message.getRawDataSize());
        sysexCommands.push_back (reply.getCommand());
    }

    EXPECT_EQ (messages.size(), 6u) << "each reply between a clock and an active-sensing byte";
    EXPECT_EQ (sysexCommands,
               (std::vector<uint8_t>{DeviceProtocol::versionReply, DeviceProtocol::memoryMapReply}));
}

TEST_F (RawMidiDeviceLinkTest, TheStreamEndsWhenTheOtherSideCloses)
{
    link->start();
    EXPECT_FALSE (link->waitForEnd (0));

    ::close (host);
    host = -1;

    EXPECT_TRUE (link->waitForEnd (replyTimeoutMs));
    EXPECT_TRUE (link->waitForEnd (0)) << "the end stays signalled";
    EXPECT_NE (link->getEndReason(), "");
    link->stop();
}

// Once stop() has returned the device is off the stream: what the host sends
// then waits in the stream, unread, and the device is not called.
TEST_F (RawMidiDeviceLinkTest, StopTakesTheLinkOffTheDevice)
{
    link->start();
    link->stop();

    sendFromHost (frameOf (hostHeader (config), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F}), 64);

    EXPECT_FALSE (link->waitForEnd (0));
    EXPECT_EQ (link->getBytesReceived(), 0u);
    EXPECT_EQ (device.countCommands (DeviceProtocol::identifyCommand), 0);
    link->stop();
}
} // namespace
