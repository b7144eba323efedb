/*
 * Drives MidiTargetDevice's exchange of SysEx requests and replies against an emulated device
 * wired through virtual ports, checking what each kind of reply becomes: a returned message,
 * nothing, a CommHostException of a given kind or a CommTargetException. Tests add faults to the
 * emulated device before sending, so that its reply to a command comes late, damaged, under
 * another command or as an error report. The fixture points the target at the bench's named port
 * and opens it; tests needing other ports close and reopen, or build their own target.
 */
#include "device/MidiTargetDevice.h"
#include "device/CommHostException.h"
#include "device/CommTargetException.h"
#include "device/DeviceProtocol.h"
#include "tests/support/EmulatedDeviceBench.h"
#include "tests/support/PulledInputPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace
{
using Fault = EmulatedDevice::Fault;

// Every case runs twice: with replies delivered on the input's own thread,
// and held back until the waiting thread receives them.
class MidiTargetDeviceTest : public ::testing::TestWithParam<bool>
{
protected:
    // bench is declared before pulledPorts, so it is built first and pulledPorts can wrap its
    // ports. GetParam picks the port system: true routes replies through pulledPorts, false
    // through the bench ports. Both indexes come from looking the bench's port name up in that
    // same system's lists, and openPorts must succeed for every case.
    MidiTargetDeviceTest()
        : bench (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x05))
        , pulledPorts (bench.ports)
    {
        auto& ports = GetParam() ? static_cast<MidiPortSystem&> (pulledPorts) : bench.ports;
        target = std::make_unique<MidiTargetDevice> (bench.product, ports);
        target->setPortIndexes (ports.getInputNames().indexOf (EmulatedDeviceBench::portName),
                                ports.getOutputNames().indexOf (EmulatedDeviceBench::portName));
        EXPECT_TRUE (target->openPorts());
    }

    // Releases the target before the other members, so its ports close while the bench and pulled
    // ports it refers to still exist.
    ~MidiTargetDeviceTest() override { target.reset(); }

    // Builds a read-version request under the target's current header and waits up to timeoutMs
    // for a reply with command expected; the defaults are the protocol's version reply and its
    // time limit.
    std::unique_ptr<kvt::KestrelRxSysexMsg>
    sendVersionRequest (int timeoutMs = DeviceProtocol::readVersionTimeoutMs,
                        uint8_t expected = DeviceProtocol::versionReply)
    {
        kvt::KestrelTxSysexMsg request (target->getCurrentHeader(), DeviceProtocol::readVersionCommand);
        request.finish();
        return target->exchange (request, expected, timeoutMs);
    }

    std::unique_ptr<kvt::KestrelRxSysexMsg> sendIdentifyRequest()
    {
        // The identify request carries three 0x7F bytes after the command.
        kvt::KestrelTxSysexMsg request (target->getCurrentHeader(), DeviceProtocol::identifyCommand);
        for (int i = 0; i < 3; ++i)
            request.appendByte (0x7F);
        request.finish();
        return target->exchange (request, DeviceProtocol::identifyReply, DeviceProtocol::identifyTimeoutMs);
    }

    // Returns the kind of the CommHostException that action throws; any other exception passes
    // through, and if nothing is thrown a failure is recorded.
    static CommHostErrorKind hostErrorOf (const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const CommHostException& e)
        {
            return e.getKind();
        }
        ADD_FAILURE() << "no CommHostException";
        return (CommHostErrorKind)-1;
    }

    // The frame the emulated device would send as its version reply.
    juce::MidiMessage versionReplyFrame (uint8_t b0, uint8_t b1,
                                         uint8_t command = DeviceProtocol::versionReply)
    {
        // Built under the device's reply header, so the target takes the frame as coming from the
        // device; the payload is b0 then b1.
        kvt::KestrelTxSysexMsg reply (bench.device.getReplyHeader(), command);
        reply.appendByte (b0);
        reply.appendByte (b1);
        reply.finish();
        return juce::MidiMessage (reply.getData(), (int)reply.getDataSize());
    }

    EmulatedDeviceBench bench;
    PulledInputPorts pulledPorts;
    std::unique_ptr<MidiTargetDevice> target;
};

// Bool() yields false then true, and the name shows which delivery path a failure came from.
INSTANTIATE_TEST_SUITE_P (Delivery, MidiTargetDeviceTest, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& info)
                          { return info.param ? "OnTheReceivingThread" : "OnTheInputsThread"; });

// The returned message's read position is already past header and command, so the first readByte
// gives the first payload byte.
TEST_P (MidiTargetDeviceTest, AnswerIsReturnedWithReadPositionAtPayload)
{
    const auto reply = sendVersionRequest();
    ASSERT_NE (reply, nullptr);
    EXPECT_EQ (reply->getCommand(), DeviceProtocol::versionReply);
    EXPECT_EQ (reply->readByte(), 0x01);
    EXPECT_EQ (reply->readByte(), 0x23);
}

TEST_P (MidiTargetDeviceTest, AwaitedAcknowledgementReturnsNothingAndLeavesNothingPending)
{
    // The next read-version is answered with an acknowledgement; asked for exactly that, exchange
    // returns null instead of a message.
    bench.device.addFault (DeviceProtocol::readVersionCommand,
                           Fault::wrongCommand (DeviceProtocol::acknowledgement, 1));
    EXPECT_EQ (sendVersionRequest (1000, DeviceProtocol::acknowledgement), nullptr);

    // Nothing stale may answer the next request: it gets its own reply.
    EXPECT_NE (sendVersionRequest(), nullptr);
}

// 400 ms is expected to fall inside the identify limit and 600 ms outside it, so the first request
// gets its reply and the second throws NoResponse.
TEST_P (MidiTargetDeviceTest, ReplyWithinTheLimitIsTakenAndALateOneAnswersTheNextRequest)
{
    bench.device.addFault (DeviceProtocol::identifyCommand, Fault::lateReply (400, 1));
    EXPECT_NE (sendIdentifyRequest(), nullptr);

    bench.device.addFault (DeviceProtocol::identifyCommand, Fault::lateReply (600, 1));
    EXPECT_EQ (hostErrorOf ([this] { sendIdentifyRequest(); }), CommHostErrorKind::NoResponse);

    // The late reply arrives meanwhile and answers the next identify request
    // at once; the device's own answer to that request then follows it.
    ASSERT_TRUE (bench.ports.waitUntilIdle (2000));
    // With the device silent, only the stored late reply can answer, so a non-null result proves
    // it was kept rather than dropped.
    bench.device.setSilent (true);
    EXPECT_NE (sendIdentifyRequest(), nullptr);
}

// The virtual cables, with outputs that count how often they hear that the
// receiver has caught up.
class CaughtUpCountingPorts : public MidiPortSystem
{
public:
    explicit CaughtUpCountingPorts (MidiPortSystem& portsToUse)
        : ports (portsToUse)
    {
    }

    juce::StringArray getInputNames() override { return ports.getInputNames(); }
    juce::StringArray getOutputNames() override { return ports.getOutputNames(); }

    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override
    {
        return ports.openInput (index, callback);
    }

    // Inputs pass straight through; a failed output open stays null, so the target still sees the
    // port as missing.
    std::unique_ptr<MidiOutputPort> openOutput (int index) override
    {
        auto output = ports.openOutput (index);
        return output == nullptr ? nullptr : std::make_unique<CountingOutput> (std::move (output), caughtUp);
    }

    std::atomic<int> caughtUp{0};

private:
    // Forwards messages to the wrapped output but does not pass receiverHasCaughtUp on; it only
    // counts it.
    class CountingOutput : public MidiOutputPort
    {
    public:
        CountingOutput (std::unique_ptr<MidiOutputPort> outputToUse, std::atomic<int>& counter)
            : output (std::move (outputToUse))
            , caughtUp (counter)
        {
        }

        void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }
        void receiverHasCaughtUp() override { ++caughtUp; }

    private:
        std::unique_ptr<MidiOutputPort> output;
        // Refers to the owning ports' counter, so those ports must outlive every output they
        // opened.
        std::atomic<int>& caughtUp;
    };

    MidiPortSystem& ports;
};

// A reply proves that the device has read the whole request, so a pacing
// output may go at full speed again; silence proves nothing.
TEST_P (MidiTargetDeviceTest, OnlyAReplyTellsTheOutputThatTheDeviceHasCaughtUp)
{
    // The fixture's target is released so that only counted holds the bench port.
    target.reset();
    CaughtUpCountingPorts ports (bench.ports);
    MidiTargetDevice counted (bench.product, ports);
    counted.setPortIndexes (ports.getInputNames().indexOf (EmulatedDeviceBench::portName),
                            ports.getOutputNames().indexOf (EmulatedDeviceBench::portName));
    ASSERT_TRUE (counted.openPorts());
    kvt::KestrelTxSysexMsg request (counted.getCurrentHeader(), DeviceProtocol::readVersionCommand);
    request.finish();

    EXPECT_NE (counted.exchange (request, DeviceProtocol::versionReply, 1000), nullptr);
    // One reply gives exactly one caught-up notice.
    EXPECT_EQ (ports.caughtUp, 1);

    bench.device.setSilent (true);
    // The silent device lets the 100 ms limit run out, and the count must stay at one.
    EXPECT_THROW (counted.exchange (request, DeviceProtocol::versionReply, 100), CommHostException);
    EXPECT_EQ (ports.caughtUp, 1);
    counted.closePorts();
}

TEST_P (MidiTargetDeviceTest, ErrorReportBecomesTargetExceptionWithTheDevicesText)
{
    // The next read-version is answered with an error report carrying code 12; the exception must
    // name the command sent, that code and the text shown below.
    bench.device.addFault (DeviceProtocol::readVersionCommand, Fault::errorReport (12, 1));
    try
    {
        sendVersionRequest();
        FAIL() << "no CommTargetException";
    }
    catch (const CommTargetException& e)
    {
        EXPECT_EQ (e.getCommand(), DeviceProtocol::readVersionCommand);
        EXPECT_EQ (e.getErrorCode(), 12);
        EXPECT_STREQ (e.what(), "Command 0x8 failed");
    }
}

// A damaged reply must not look like an answer, and must not make the host
// sit out the time limit either: it is reported as soon as it arrives.
TEST_P (MidiTargetDeviceTest, DamagedRepliesAreCorruptDataWithoutWaitingForTheLimit)
{
    // Each kind of damage is added for one reply, and after each the next plain request must
    // succeed.
    const Fault faults[] = {Fault::badChecksum (1), Fault::missingEnd (1), Fault::truncatedHeader (1)};

    for (const auto& fault : faults)
    {
        bench.device.addFault (DeviceProtocol::readVersionCommand, fault);
        const auto started = std::chrono::steady_clock::now();

        // The 4000 ms bound shows the error was raised when the damaged reply arrived, not when
        // the limit passed.
        EXPECT_EQ (hostErrorOf ([this] { sendVersionRequest (DeviceProtocol::writeTimeoutMs); }),
                   CommHostErrorKind::CorruptData)
            << (int)fault.kind;
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (4000));

        // The device stays usable.
        EXPECT_NE (sendVersionRequest(), nullptr);
    }
}

TEST_P (MidiTargetDeviceTest, ReplyToAnotherCommandIsUnexpected)
{
    bench.device.addFault (DeviceProtocol::identifyCommand,
                           Fault::wrongCommand (DeviceProtocol::acknowledgement, 1));
    // An acknowledgement is neither the awaited identify reply nor an error report, so it counts
    // as unexpected.
    EXPECT_EQ (hostErrorOf ([this] { sendIdentifyRequest(); }), CommHostErrorKind::UnexpectedMessage);
}

TEST_P (MidiTargetDeviceTest, ErrorReportTooShortToNameItsCodeIsUnexpected)
{
    bench.device.addFault (DeviceProtocol::readVersionCommand,
                           Fault::wrongCommand (DeviceProtocol::errorReport, 1));
    // An error report whose payload is the single byte 0x08 holds too little to read a code, so no
    // CommTargetException is built from it.
    bench.device.setReplyPayload (DeviceProtocol::readVersionCommand, EmulatedDevice::Bytes{0x08});
    EXPECT_EQ (hostErrorOf ([this] { sendVersionRequest(); }), CommHostErrorKind::UnexpectedMessage);
}

TEST_P (MidiTargetDeviceTest, RealtimeMessagesAroundTheReplyChangeNothing)
{
    // The device surrounds each reply with realtime messages; three requests in a row must still
    // read their payload unchanged.
    bench.device.setRealtimeNoise (3, 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto reply = sendVersionRequest();
        ASSERT_NE (reply, nullptr);
        EXPECT_EQ (reply->readByte(), 0x01);
    }
}

// Replies that came in unasked answer the next request at once, and only the
// newest of them counts.
TEST_P (MidiTargetDeviceTest, OnlyTheNewestOfTwoUnaskedMessagesIsSeen)
{
    // Frames sent through toHost reach the target as if the device had sent them, with no request
    // before them.
    auto& toHost = bench.ports.addInput ("Raw cable");
    bench.ports.addOutput ("Raw cable");
    target->closePorts();
    target->setPortIndexes (bench.ports.getInputNames().indexOf ("Raw cable"),
                            bench.ports.getOutputNames().indexOf ("Raw cable"));
    ASSERT_TRUE (target->openPorts());

    toHost.send (versionReplyFrame (0x01, 0x11));
    toHost.send (versionReplyFrame (0x02, 0x22));
    ASSERT_TRUE (bench.ports.waitUntilIdle (2000));

    // Both frames were waiting before the request; the reply holds 0x02, the byte of the later
    // frame.
    const auto reply = sendVersionRequest();
    ASSERT_NE (reply, nullptr);
    EXPECT_EQ (reply->readByte(), 0x02);

    // Now the newest unasked frame is an identify reply, so the older matching version reply must
    // not answer the version request.
    toHost.send (versionReplyFrame (0x02, 0x22));
    toHost.send (versionReplyFrame (0x01, 0x11, DeviceProtocol::identifyReply));
    ASSERT_TRUE (bench.ports.waitUntilIdle (2000));
    EXPECT_EQ (hostErrorOf ([this] { sendVersionRequest(); }), CommHostErrorKind::UnexpectedMessage);
}

TEST_P (MidiTargetDeviceTest, MissingOutputLeavesNoInputOpen)
{
    target->closePorts();
    // Output index 5 opens nothing here; openPorts fails and must leave no input open either.
    target->setPortIndexes (0, 5);
    EXPECT_FALSE (target->openPorts());
    EXPECT_EQ (bench.ports.getNumOpenInputs(), 0);
    EXPECT_EQ (bench.ports.getNumOpenOutputs(), 0);

    // The same the other way round: a missing input must leave no output open.
    target->setPortIndexes (5, 0);
    EXPECT_FALSE (target->openPorts());
    EXPECT_EQ (bench.ports.getNumOpenOutputs(), 0);
}

TEST_P (MidiTargetDeviceTest, HeadersFollowBrandAndUpdateMode)
{
    // The bench product has a short manufacturer id; strella's is long, and setWaitingForUpdate
    // switches its product id to the configured update value while family id stays 0x48.
    EXPECT_EQ (target->getCurrentHeader().manufacturerId, 0x7D);
    EXPECT_FALSE (target->getCurrentHeader().longManufacturerId);
    EXPECT_EQ (target->getCurrentHeader().deviceId, 0x7F);

    auto strellaProduct =
        EmulatedDeviceConfig::strella (0x48, 0x04, 0x14).toProduct (EmulatedDeviceBench::portName);
    MidiTargetDevice strella (strellaProduct, bench.ports);
    EXPECT_EQ (strella.getCurrentHeader().manufacturerId, 0x7E2A);
    EXPECT_TRUE (strella.getCurrentHeader().longManufacturerId);
    EXPECT_EQ (strella.getCurrentHeader().productId, 0x04);

    strella.setWaitingForUpdate();
    EXPECT_EQ (strella.getCurrentHeader().productId, 0x14);
    EXPECT_EQ (strella.getCurrentHeader().familyId, 0x48);
}
} // namespace
