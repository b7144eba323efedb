/*
 * Checks an emulated MIDI SysEx device from the host's side: each test plugs the device into
 * virtual MIDI ports, sends frames built with the host's own transmitting message class and
 * decodes the answers with its receiving class. HostLink opens the device's ports by name, queues
 * every incoming message with its arrival time on the MIDI callback thread, and hands them out one
 * by one or all at once. The fixture's start builds a fresh Rig of ports, device and host link.
 * Its helpers either wait for one reply or wait until the ports are idle and then take everything,
 * which is how silence is asserted. Cases cover identification in both manufacturer forms, ignored
 * messages, update mode, NOR-like flash rules, injected faults and timing, unplugging, and tearing
 * the device down while traffic is pending.
 */
#include "emulator/EmulatedDevice.h"
#include "device/DeviceProtocol.h"
#include "device/KestrelRxSysexMsg.h"
#include "device/KestrelTxSysexMsg.h"
#include "device/SysexException.h"
#include "emulator/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace
{
using Bytes = EmulatedDevice::Bytes;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long HostLink::next waits for any message before giving up. A late-reply fault longer than
// this would look the same as silence to nextReply.
constexpr auto replyWait = 2s;
// Passed to VirtualMidiPorts::waitUntilIdle in milliseconds. settleAndTakeAll fails the test if
// the ports are still busy by then.
constexpr int idleTimeoutMs = 2000;
// Differs from the 0x7F that headerFor puts in requests. A reply carrying this value therefore
// shows that the device reports its configured ID rather than echoing the request's.
constexpr uint8_t reportedDeviceId = 0x10;
constexpr uint8_t familyId = 0x33;
constexpr uint8_t productId = 0x02;
// Product ID the device answers on in update mode. It is kept apart from productId so tests can
// tell which one a request or reply used.
constexpr uint8_t updateProductId = 0x12;

// Builds a complete request frame exactly as the host's transmitting message class would, so the
// emulator is checked against the host's own encoding. The payload is appended only when
// non-empty, and finish() comes last, after all data.
Bytes frameOf (const KestrelHeader& header, uint8_t command, const Bytes& payload = {})
{
    kvt::KestrelTxSysexMsg message (header, command);

    if (!payload.empty())
        message.append (payload.data(), (uint32_t)payload.size());

    message.finish();
    // Copies the finished bytes out, since message is destroyed on return.
    return Bytes (message.getData(), message.getData() + message.getDataSize());
}

// Takes a by value so calls can be nested on temporaries; for example, concat({1, 2}, {3}) gives
// {1, 2, 3}.
Bytes concat (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

Bytes textBytes (const char* text)
{
    // The +1 keeps the terminating zero, so "Kestrel" gives eight bytes; the identification
    // payload is expected to carry each text zero-terminated.
    return Bytes (text, text + std::strlen (text) + 1);
}

// Lays out a write command's payload as a big-endian 32-bit address, a big-endian 16-bit length,
// then the data. For address 0x0100 and four data bytes it gives 00 00 01 00 00 04 followed by the
// data. declaredLength lets a test state a length that disagrees with the data.
Bytes writePayload (uint32_t address, const Bytes& data, std::optional<uint16_t> declaredLength = {})
{
    // Without declaredLength, the length is the data size cut to 16 bits.
    const auto length = declaredLength.value_or ((uint16_t)data.size());
    const Bytes fields{uint8_t (address >> 24), uint8_t (address >> 16), uint8_t (address >> 8),
                       uint8_t (address),       uint8_t (length >> 8),   uint8_t (length)};
    return concat (fields, data);
}

// A device message as the host decodes it.
struct Reply
{
    uint8_t command = 0;
    Bytes payload;
    // Taken from the raw frame by decode, not from the receiving message, so a test can see which
    // IDs the device put in its header.
    uint8_t deviceId = 0;
    uint8_t productId = 0;
};

// Decodes `frame` with the host's receiving message; throws kvt::SysexException
// as the host would, and std::runtime_error when the frame never completes.
Reply decode (const Bytes& frame)
{
    kvt::KestrelRxSysexMsg message;
    message.append (frame.data(), (uint32_t)frame.size());

    // The receiving message needs the end byte to be complete. A frame cut short is reported as
    // runtime_error, so tests can tell it apart from a decoding exception.
    if (!message.isComplete())
        throw std::runtime_error ("incomplete frame");

    Reply reply;
    reply.command = message.getCommand();
    // Sizes the payload from the decoded data size, then reads all of it in one call.
    reply.payload.resize (message.getDataSize());
    message.read (reply.payload.data(), (uint32_t)reply.payload.size());
    // A zero after F0 marks the three-byte manufacturer form of standard MIDI SysEx, which moves
    // the device ID from index 2 to index 4. For the short form F0 7D id 33 02, the device ID is
    // at 2 and the product at 4. For the long form F0 00 7E 2A id 48 04, they are at 4 and 6.
    const auto idsAt = frame[1] == 0x00 ? 4u : 2u;
    reply.deviceId = frame[idsAt];
    reply.productId = frame[idsAt + 2];
    return reply;
}

bool isRealtime (const Bytes& message)
{
    // System real-time messages are single status bytes of 0xF8 and above, such as the 0xF8 and
    // 0xFE the noise test expects. They can arrive between SysEx replies and are not part of them.
    return message.size() == 1 && message[0] >= 0xF8;
}

// The host's end: the ports of one name opened as the updater opens them,
// and every message from the device queued with its arrival time.
class HostLink : public juce::MidiInputCallback
{
public:
    // Looks each port up by name. If the name is not listed, indexOf gives -1, and isOpen then
    // reports whether both ports were actually opened.
    HostLink (VirtualMidiPorts& ports, const juce::String& name)
    {
        output = ports.openOutput (ports.getOutputNames().indexOf (name));
        input = ports.openInput (ports.getInputNames().indexOf (name), *this);

        // Incoming messages reach handleIncomingMidiMessage only after start; a missing input
        // stays null and keeps isOpen false.
        if (input != nullptr)
            input->start();
    }

    ~HostLink() override
    {
        // First, so that no callback runs into the members below.
        input.reset();
    }

    // Tests assert this before sending, because send needs an open output port.
    bool isOpen() const { return input != nullptr && output != nullptr; }

    void send (const Bytes& bytes)
    {
        // Sends the bytes as one MIDI message at once. This lets a test send frames the device
        // must reject, such as damaged or non-SysEx bytes.
        output->sendMessageNow (juce::MidiMessage (bytes.data(), (int)bytes.size()));
    }

    void send (const KestrelHeader& header, uint8_t command, const Bytes& payload = {})
    {
        send (frameOf (header, command, payload));
    }

    // The next message from the device, whatever it is; nothing after two seconds.
    std::optional<Bytes> next (Clock::time_point* arrival = nullptr)
    {
        std::unique_lock<std::mutex> guard (lock);

        // The predicate covers spurious wake-ups and messages that arrived before the wait began.
        // wait_for returns false only if the queue is still empty when the two seconds run out.
        if (!arrived.wait_for (guard, replyWait, [this] { return !received.empty(); }))
            return std::nullopt;

        // Messages are taken oldest first. The timestamp was recorded by the callback, not here,
        // so it reflects when the device's message came in.
        auto message = received.front();
        received.pop_front();

        if (arrival != nullptr)
            *arrival = message.second;

        return message.first;
    }

    // The next SysEx message decoded, real-time messages skipped.
    std::optional<Reply> nextReply (Clock::time_point* arrival = nullptr)
    {
        // Each call to next can wait up to two seconds, so a stream of real-time bytes keeps the
        // loop going. A SysEx message that does not decode throws from decode rather than being
        // skipped.
        while (const auto message = next (arrival))
            if (!isRealtime (*message))
                return decode (*message);

        return std::nullopt;
    }

    // Everything received and not yet taken.
    std::vector<Bytes> takeAll()
    {
        // Copies and clears under the same lock the callback takes, so no message is lost or taken
        // twice between the two steps.
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<Bytes> all;

        for (const auto& message : received)
            all.push_back (message.first);

        received.clear();
        return all;
    }

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // Runs on the MIDI input's thread. The lock orders it against next and takeAll, and
        // notify_all wakes a waiting next.
        const std::lock_guard<std::mutex> guard (lock);
        // The time is taken inside the lock, so queue order and timestamps agree.
        received.emplace_back (Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize()),
                               Clock::now());
        arrived.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    // Each message paired with the time it arrived, oldest first.
    std::deque<std::pair<Bytes, Clock::time_point>> received;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;
};

// The default device, with the test IDs and the two texts that make up its identification payload.
// The expected payload is the device ID, four zero bytes, "Kestrel\0" and "Studio Q\0".
EmulatedDeviceConfig quenbyConfig()
{
    auto config = EmulatedDeviceConfig::quenby (familyId, productId, updateProductId);
    config.deviceId = reportedDeviceId;
    config.firstText = "Kestrel";
    config.deviceName = "Studio Q";
    return config;
}

// Takes the configuration by value, so callers can pass a temporary and keep their own copy
// unchanged.
EmulatedDeviceConfig inUpdateMode (EmulatedDeviceConfig config)
{
    config.startsInUpdateMode = true;
    return config;
}

// Builds a request header from a configuration's manufacturer and family, with the product chosen
// per call. The default device ID 0x7F is answered as well as the device's own, as
// IgnoresWhatIsNotAddressedToItOrDoesNotDecode checks.
KestrelHeader headerFor (const EmulatedDeviceConfig& config, uint8_t product, uint8_t deviceId = 0x7F)
{
    KestrelHeader header;
    header.manufacturerId = config.manufacturerId;
    header.longManufacturerId = config.longManufacturerId;
    header.deviceId = deviceId;
    header.familyId = config.familyId;
    header.productId = product;
    return header;
}

// Ports, a device plugged into them and the host's end, torn down in reverse.
struct Rig
{
    // Members are initialised in declaration order, so portName and ports exist before device is
    // built. The host opens the ports only after plugInto has created them, since HostLink looks
    // them up by name.
    explicit Rig (const EmulatedDeviceConfig& config)
        : device (config)
    {
        device.plugInto (ports, portName);
        host = std::make_unique<HostLink> (ports, portName);
    }

    const juce::String portName = "Quenby Q MIDI";
    VirtualMidiPorts ports;
    EmulatedDevice device;
    // Last member, so it is destroyed first: the host's ports close before the device and the
    // ports go.
    std::unique_ptr<HostLink> host;
};

class EmulatedDeviceTest : public ::testing::Test
{
protected:
    // Destroys any previous rig before building the next. The old device, its ports and anything
    // it still had pending are gone before a new case starts.
    void start (const EmulatedDeviceConfig& config = quenbyConfig())
    {
        rig.reset();
        rig = std::make_unique<Rig> (config);
        // Tests go on to send through the host, and HostLink::send needs an open output port.
        ASSERT_TRUE (rig->host->isOpen());
    }

    EmulatedDevice& device() { return rig->device; }
    HostLink& host() { return *rig->host; }

    // Both headers read the running device's configuration, so start must have been called first;
    // rig is null until then.
    KestrelHeader normalHeader() const { return headerFor (rig->device.getConfig(), productId); }
    KestrelHeader updateHeader() const { return headerFor (rig->device.getConfig(), updateProductId); }

    // Sends one request and waits for the first SysEx reply. Real-time bytes are skipped, and
    // nothing within two seconds gives an empty result.
    std::optional<Reply> exchange (const KestrelHeader& header, uint8_t command, const Bytes& payload = {})
    {
        host().send (header, command, payload);
        return host().nextReply();
    }

    // Everything the device sent once all it was sent has been handled.
    std::vector<Bytes> settleAndTakeAll()
    {
        // Waiting until the ports are idle, rather than for a message, lets tests assert that
        // nothing was sent. An empty result then means the device handled everything and stayed
        // silent, not that a reply is still on its way.
        EXPECT_TRUE (rig->ports.waitUntilIdle (idleTimeoutMs));
        return host().takeAll();
    }

    void expectAcknowledged (const std::optional<Reply>& reply)
    {
        // An acknowledgement must carry no payload.
        ASSERT_TRUE (reply);
        EXPECT_EQ (reply->command, DeviceProtocol::acknowledgement);
        EXPECT_TRUE (reply->payload.empty());
    }

    void expectErrorReport (const std::optional<Reply>& reply, uint8_t command, uint8_t code)
    {
        ASSERT_TRUE (reply);
        EXPECT_EQ (reply->command, DeviceProtocol::errorReport);
        // An error report's payload is the refused command followed by its code, for example
        // {writeCommand, 12}.
        EXPECT_EQ (reply->payload, (Bytes{command, code}));
    }

    // Puts a device that starts in update mode into its prepared state.
    void startPrepared (EmulatedDeviceConfig config = quenbyConfig())
    {
        start (inUpdateMode (std::move (config)));
        // Prepare is accepted only in update mode, so the request goes to the update product ID;
        // {0x00} is the payload every test sends with prepare.
        expectAcknowledged (exchange (updateHeader(), DeviceProtocol::prepareCommand, {0x00}));
    }

    std::unique_ptr<Rig> rig;
};

//==============================================================================
TEST_F (EmulatedDeviceTest, AnswersIdentificationInBothManufacturerForms)
{
    // Each case pairs a configuration with a hand-written request frame and the header the reply
    // must start with, so the manufacturer form is checked byte for byte rather than through
    // frameOf.
    struct Case
    {
        const char* name;
        EmulatedDeviceConfig config;
        Bytes request;
        Bytes replyHeader;
    };

    // A configuration in the long manufacturer form, with the same IDs and texts as quenbyConfig,
    // so both cases expect the same payload.
    auto strella = EmulatedDeviceConfig::strella (0x48, 0x04, 0x14);
    strella.deviceId = reportedDeviceId;
    strella.firstText = "Kestrel";
    strella.deviceName = "Studio Q";

    const Case cases[] = {
        {"Quenby, short form",
         quenbyConfig(),
         {0xF0, 0x7D, 0x7F, 0x33, 0x02, 0x01, 0x00, 0x7F, 0x7F, 0x7F, 0x4D, 0xF7},
         {0xF0, 0x7D, reportedDeviceId, 0x33, 0x02, 0x02}},
        {"Strella, long form",
         strella,
         {0xF0, 0x00, 0x7E, 0x2A, 0x7F, 0x48, 0x04, 0x01, 0x00, 0x7F, 0x7F, 0x7F, 0x19, 0xF7},
         {0xF0, 0x00, 0x7E, 0x2A, reportedDeviceId, 0x48, 0x04, 0x02}},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // A fresh rig per case, so the command log holds only this case's request.
        start (testCase.config);
        host().send (testCase.request);

        const auto frame = host().next();
        ASSERT_TRUE (frame);
        // Only the header bytes are compared directly; the rest is checked after decoding. In the
        // long form the reply keeps 00 7E 2A and puts the device ID at index 4.
        EXPECT_EQ (Bytes (frame->begin(), frame->begin() + (long)testCase.replyHeader.size()),
                   testCase.replyHeader);
        // Expected payload: the configured device ID, four zero bytes, then both texts
        // zero-terminated, 5 + 8 + 9 = 22 bytes.
        EXPECT_EQ (decode (*frame).payload,
                   concat (concat ({reportedDeviceId, 0x00, 0x00, 0x00, 0x00}, textBytes ("Kestrel")),
                           textBytes ("Studio Q")));

        const auto log = device().getCommandLog();
        ASSERT_EQ (log.size(), 1u);
        EXPECT_EQ (log[0].command, DeviceProtocol::identifyCommand);
        // The request's payload and device ID are logged as received. viaUpdateProductId is false
        // because the normal product ID was used.
        EXPECT_EQ (log[0].payload, (Bytes{0x7F, 0x7F, 0x7F}));
        EXPECT_EQ (log[0].deviceId, 0x7F);
        EXPECT_FALSE (log[0].viaUpdateProductId);
        EXPECT_TRUE (log[0].replied);
    }
}

TEST_F (EmulatedDeviceTest, InUpdateModeAnswersOnlyItsUpdateProductIdAndSaysSo)
{
    start (inUpdateMode (quenbyConfig()));

    // In update mode the normal product ID gets no reply, and the message is counted as ignored.
    host().send (normalHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    EXPECT_TRUE (settleAndTakeAll().empty());
    EXPECT_EQ (device().getIgnoredMessageCount(), 1);

    const auto reply = exchange (updateHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->command, DeviceProtocol::identifyReply);
    EXPECT_EQ (reply->productId, updateProductId);
    // The flag sits at index 3, after the device ID and two more bytes. In normal mode the first
    // test expects zero there.
    ASSERT_GE (reply->payload.size(), 4u);
    EXPECT_EQ (reply->payload[3], 1) << "update-mode flag";

    const auto log = device().getCommandLog();
    ASSERT_EQ (log.size(), 1u);
    // Only the answered request reaches the log; the ignored one is counted but not logged.
    EXPECT_TRUE (log[0].viaUpdateProductId);
}

TEST_F (EmulatedDeviceTest, VersionReplyCarriesTheTwoConfiguredBytes)
{
    auto config = quenbyConfig();
    // Version bytes are expected in the reply in the order high, then low.
    config.versionHigh = 0x0A;
    config.versionLow = 0x03;
    start (config);

    const auto reply = exchange (normalHeader(), DeviceProtocol::readVersionCommand);
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->command, DeviceProtocol::versionReply);
    EXPECT_EQ (reply->payload, (Bytes{0x0A, 0x03}));
    // The reply's header carries the configured device ID even though the request used 0x7F.
    EXPECT_EQ (reply->deviceId, reportedDeviceId);
}

TEST_F (EmulatedDeviceTest, IgnoresWhatIsNotAddressedToItOrDoesNotDecode)
{
    start();
    const auto config = quenbyConfig();
    // Each of these headers differs from an accepted one in a single field: manufacturer,
    // manufacturer form or family.
    auto otherManufacturer = headerFor (config, productId);
    otherManufacturer.manufacturerId = 0x7C;
    auto longFormOfItsId = headerFor (config, productId);
    // Same manufacturer value, but in the three-byte form, which a device configured for the short
    // form does not accept.
    longFormOfItsId.longManufacturerId = true;
    auto otherFamily = headerFor (config, productId);
    otherFamily.familyId = 0x34;

    auto damaged =
        frameOf (headerFor (config, productId), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    // Flipping the lowest bit of the byte just before the end byte makes the frame fail its check
    // while keeping its length and end byte.
    damaged[damaged.size() - 2] ^= 0x01;
    auto unfinished = frameOf (headerFor (config, productId), DeviceProtocol::identifyCommand);
    // Dropping the end byte leaves a frame that never completes.
    unfinished.pop_back();

    // The update-product case sends a raw command byte on the update product ID while the device
    // is in normal mode. The last two cases are too short for a header, or are not SysEx at all.
    const std::pair<const char*, Bytes> cases[] = {
        {"other manufacturer", frameOf (otherManufacturer, DeviceProtocol::identifyCommand)},
        {"long form of its manufacturer", frameOf (longFormOfItsId, DeviceProtocol::identifyCommand)},
        {"other family", frameOf (otherFamily, DeviceProtocol::identifyCommand)},
        {"update product ID in normal mode", frameOf (headerFor (config, updateProductId), 0x01)},
        {"another device's ID",
         frameOf (headerFor (config, productId, 0x11), DeviceProtocol::identifyCommand)},
        {"bad checksum", damaged},
        {"no end byte", unfinished},
        {"shorter than a header", {0xF0, 0x7D, 0x7F, 0xF7}},
        {"not SysEx", {0x90, 0x40, 0x7F}},
    };

    // Each case is settled before the next, so a reply to one case cannot be blamed on another.
    for (const auto& [name, frame] : cases)
    {
        SCOPED_TRACE (name);
        host().send (frame);
        EXPECT_TRUE (settleAndTakeAll().empty());
    }

    // Every case counts as exactly one ignored message, and none reaches the command log.
    EXPECT_EQ (device().getIgnoredMessageCount(), (int)std::size (cases));
    EXPECT_TRUE (device().getCommandLog().empty());

    // Afterwards the device still answers on both 0x7F and its configured ID, so the ignored
    // messages have not stopped it from replying.
    for (const uint8_t deviceId : {uint8_t (0x7F), reportedDeviceId})
    {
        SCOPED_TRACE (deviceId);
        const auto reply =
            exchange (headerFor (config, productId, deviceId), DeviceProtocol::readVersionCommand);
        ASSERT_TRUE (reply);
        EXPECT_EQ (reply->command, DeviceProtocol::versionReply);
    }
}

TEST_F (EmulatedDeviceTest, EnterUpdateModeBehaviours)
{
    using Behaviour = EmulatedDevice::EnterUpdateBehaviour;

    struct Case
    {
        const char* name;
        Behaviour behaviour;
        std::optional<Bytes> expectedReply; // whole frame
        bool inUpdateModeAfter;
        bool answersNormalProductIdAfter;
    };

    const auto config = quenbyConfig();
    // Acknowledge replies with command 0x7E and stays reachable on both product IDs.
    // RestartSilently sends nothing and answers only the update product ID. Refuse sends a frame
    // ending in 0x0C, the 12 passed to setEnterUpdateBehaviour, and stays in normal mode.
    const Case cases[] = {
        {"acknowledge", Behaviour::Acknowledge,
         frameOf (headerFor (config, productId, reportedDeviceId), 0x7E), true, true},
        {"restart silently", Behaviour::RestartSilently, std::nullopt, true, false},
        {"refuse", Behaviour::Refuse,
         frameOf (headerFor (config, productId, reportedDeviceId), 0x7F, {0x71, 0x0C}), false, true},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        start (config);
        // The number is the code the Refuse case sends back; the other two cases send no code.
        device().setEnterUpdateBehaviour (testCase.behaviour, 12);

        host().send (normalHeader(), DeviceProtocol::enterUpdateModeCommand);
        // The whole output is compared, so any extra message or real-time byte would fail the
        // case.
        const auto sent = settleAndTakeAll();

        if (testCase.expectedReply)
            EXPECT_EQ (sent, std::vector<Bytes>{*testCase.expectedReply});
        else
            EXPECT_TRUE (sent.empty());

        EXPECT_EQ (device().isInUpdateMode(), testCase.inUpdateModeAfter);

        host().send (normalHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
        const auto viaNormal = settleAndTakeAll();
        ASSERT_EQ (viaNormal.size(), testCase.answersNormalProductIdAfter ? 1u : 0u);

        if (!viaNormal.empty())
        {
            // Through the normal product ID, the update-mode flag still tells the modes apart: 1
            // after acknowledging, 0 after refusing.
            EXPECT_EQ (decode (viaNormal[0]).payload[3], testCase.inUpdateModeAfter ? 1 : 0);
        }

        if (testCase.inUpdateModeAfter)
        {
            const auto viaUpdate =
                exchange (updateHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
            ASSERT_TRUE (viaUpdate);
            EXPECT_EQ (viaUpdate->productId, updateProductId);
            EXPECT_EQ (viaUpdate->payload[3], 1);
        }
    }
}

TEST_F (EmulatedDeviceTest, PrepareIsRefusedInNormalModeAndErasesEveryRegionInUpdateMode)
{
    auto config = quenbyConfig();
    // Two regions: 0x200 bytes from 0 and 0x80 bytes from 0x4000. Both are erased and read back.
    config.writableRegions = {{0x0000, 0x200}, {0x4000, 0x80}};
    start (config);

    const auto before = device().readFlash (0x0000, 0x200);
    ASSERT_TRUE (before);
    // Before prepare, the region holds no 0xFF bytes at all, so a later all-0xFF read proves that
    // prepare erased it.
    EXPECT_EQ (std::count (before->begin(), before->end(), 0xFF), 0) << "old firmware is not blank";

    // A prepare refused in normal mode reports code 0 and leaves the flash and the prepared state
    // untouched.
    expectErrorReport (exchange (normalHeader(), DeviceProtocol::prepareCommand, {0x00}),
                       DeviceProtocol::prepareCommand, 0);
    EXPECT_EQ (device().readFlash (0x0000, 0x200), before);
    EXPECT_FALSE (device().isPrepared());

    // After the mode change, the device still accepts prepare on the normal product ID.
    expectAcknowledged (exchange (normalHeader(), DeviceProtocol::enterUpdateModeCommand));
    expectAcknowledged (exchange (normalHeader(), DeviceProtocol::prepareCommand, {0x00}));
    EXPECT_TRUE (device().isPrepared());
    EXPECT_EQ (device().readFlash (0x0000, 0x200), Bytes (0x200, 0xFF));
    EXPECT_EQ (device().readFlash (0x4000, 0x80), Bytes (0x80, 0xFF));
}

TEST_F (EmulatedDeviceTest, MemoryMapReplyListsBlockSizeAndRegionsBigEndian)
{
    auto config = quenbyConfig();
    config.blockSize = 0x0180;
    config.writableRegions = {{0x00000000, 0x8000}, {0x00812345, 0x00000F00}};
    start (config);

    const auto reply = exchange (normalHeader(), DeviceProtocol::memoryMapCommand);
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->command, DeviceProtocol::memoryMapReply);
    // Traced with these numbers: block size 0x0180 in three big-endian bytes (00 01 80), the
    // region count 2 in one byte, then each region as a four-byte address and a four-byte length,
    // such as 00 81 23 45 00 00 0F 00.
    EXPECT_EQ (reply->payload, (Bytes{0x00, 0x01, 0x80, 0x02,                         //
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, //
                                      0x00, 0x81, 0x23, 0x45, 0x00, 0x00, 0x0F, 0x00}));

    // A replaced payload is sent unchanged even when it is too short to be a memory map, so the
    // host's handling of malformed replies can be exercised.
    device().setReplyPayload (DeviceProtocol::memoryMapCommand, Bytes{0x00, 0x01});
    const auto malformed = exchange (normalHeader(), DeviceProtocol::memoryMapCommand);
    ASSERT_TRUE (malformed);
    EXPECT_EQ (malformed->command, DeviceProtocol::memoryMapReply);
    EXPECT_EQ (malformed->payload, (Bytes{0x00, 0x01}));
}

TEST_F (EmulatedDeviceTest, ReplacedIdentificationPayloadIsSentAsGiven)
{
    start();
    // The full payload as the device would build it, used as the source of the truncated
    // replacements.
    const auto full = device().getIdentificationPayload();

    // Five bytes keeps the device ID and the four bytes after it. Three bytes cuts into them and
    // drops the update-mode flag at index 3.
    for (const size_t length : {size_t (5), size_t (3)})
    {
        SCOPED_TRACE (length);
        device().setReplyPayload (DeviceProtocol::identifyCommand,
                                  Bytes (full.begin(), full.begin() + (long)length));
        const auto reply = exchange (normalHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
        ASSERT_TRUE (reply);
        EXPECT_EQ (reply->command, DeviceProtocol::identifyReply);
        EXPECT_EQ (reply->payload, Bytes (full.begin(), full.begin() + (long)length));
    }
}

TEST_F (EmulatedDeviceTest, WritesLandInFlashLikeNorFlash)
{
    startPrepared();

    // After prepare, writes go to the update product ID; the bytes around the written range stay
    // erased at 0xFF.
    expectAcknowledged (exchange (updateHeader(), DeviceProtocol::writeCommand,
                                  writePayload (0x0100, {0x0F, 0x80, 0x00, 0x7E})));
    EXPECT_EQ (device().readFlash (0x00FF, 6), (Bytes{0xFF, 0x0F, 0x80, 0x00, 0x7E, 0xFF}));

    // Writing 0xF0 over 0x0F leaves 0x0F & 0xF0 = 0x00, the AND of old and new bits.
    expectAcknowledged (
        exchange (updateHeader(), DeviceProtocol::writeCommand, writePayload (0x0100, {0xF0})));
    EXPECT_EQ (device().readFlash (0x0100, 1), (Bytes{0x00})) << "programming only clears bits";

    // A second prepare erases again and brings the written bytes back to 0xFF.
    expectAcknowledged (exchange (updateHeader(), DeviceProtocol::prepareCommand, {0x00}));
    EXPECT_EQ (device().readFlash (0x0100, 4), Bytes (4, 0xFF));
}

TEST_F (EmulatedDeviceTest, RefusedWritesAreReportedAndChangeNothing)
{
    struct Case
    {
        const char* name;
        bool startInUpdateMode;
        bool prepare;
        Bytes payload;
        uint8_t expectedCode;
    };

    const Bytes fourBytes{0x01, 0x02, 0x03, 0x04};
    // Each case gives the mode it starts in, whether it is prepared first, the write payload, and
    // the code the device is expected to report for it.
    const Case cases[] = {
        {"outside every region", true, true, writePayload (0x2000, fourBytes), 5},
        {"across two adjacent regions", true, true, writePayload (0x0FFE, fourBytes), 5},
        {"past the last region's end", true, true, writePayload (0x10FE, fourBytes), 5},
        {"before the first region", true, true, writePayload (0x0000, fourBytes), 5},
        {"longer than a block", true, true, writePayload (0x1000, Bytes (17, 0x00)), 9},
        {"empty", true, true, writePayload (0x1000, {}), 9},
        {"data shorter than its length", true, true, writePayload (0x1000, fourBytes, 8), 7},
        {"not prepared", true, false, writePayload (0x1000, fourBytes), 11},
        {"normal mode", false, false, writePayload (0x1000, fourBytes), 11},
    };

    auto config = quenbyConfig();
    config.blockSize = 16;
    // Regions 0x0800–0x0FFF and 0x1000–0x10FF touch at 0x1000. 0x0FFE plus four bytes runs to
    // 0x1001, across that boundary, and is refused although both regions cover it. 0x10FE plus
    // four runs past 0x1100. 17 bytes exceed one 16-byte block, and a declared length of 8 exceeds
    // the four bytes given.
    config.writableRegions = {{0x0800, 0x800}, {0x1000, 0x100}};

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        auto caseConfig = config;
        // Only the starting mode varies per case; the regions and block size are shared.
        caseConfig.startsInUpdateMode = testCase.startInUpdateMode;
        start (caseConfig);
        // Requests go to whichever product ID the device answers in its starting mode, so even the
        // normal-mode case is refused with a report rather than ignored.
        const auto header = testCase.startInUpdateMode ? updateHeader() : normalHeader();

        if (testCase.prepare)
            expectAcknowledged (exchange (header, DeviceProtocol::prepareCommand, {0x00}));

        // Both regions are read in full before and after, so a refused write that changed any byte
        // would show.
        const auto regionsBefore =
            std::make_pair (device().readFlash (0x0800, 0x800), device().readFlash (0x1000, 0x100));
        expectErrorReport (exchange (header, DeviceProtocol::writeCommand, testCase.payload),
                           DeviceProtocol::writeCommand, testCase.expectedCode);

        EXPECT_EQ (std::make_pair (device().readFlash (0x0800, 0x800), device().readFlash (0x1000, 0x100)),
                   regionsBefore);
        // The command log records the same code the reply carried.
        EXPECT_EQ (device().getCommandLog().back().errorCode, testCase.expectedCode);
        // No case writes anywhere outside the regions either.
        EXPECT_FALSE (device().wasAnythingWrittenOutsideRegions());
    }
}

TEST_F (EmulatedDeviceTest, ClippingWritesKeepsTheBytesInsideTheRegion)
{
    auto config = quenbyConfig();
    config.writableRegions = {{0x0000, 0x100}};
    // With clipping on, a write that runs past its region's end is accepted and cut at that end
    // instead of being refused.
    config.clipWritesAtRegionEnd = true;
    startPrepared (config);

    expectAcknowledged (exchange (updateHeader(), DeviceProtocol::writeCommand,
                                  writePayload (0x00FE, {0x11, 0x22, 0x33, 0x44})));
    // Of 0x00FE–0x0101, only 0x00FE and 0x00FF lie in the region, so 0x11 and 0x22 land while 0x33
    // and 0x44 are dropped.
    EXPECT_EQ (device().readFlash (0x00FC, 4), (Bytes{0xFF, 0xFF, 0x11, 0x22}));
    EXPECT_FALSE (device().wasAnythingWrittenOutsideRegions());
}

//==============================================================================
TEST_F (EmulatedDeviceTest, EachFaultShapesOneReplyAndWearsOff)
{
    using Fault = EmulatedDevice::Fault;

    // check receives everything the faulty command produced and the reply frame recorded before
    // any fault was added.
    struct Case
    {
        const char* name;
        Fault fault;
        // Checks what the faulty command brought, given the normal reply frame.
        std::function<void (const std::vector<Bytes>& faulty, const Bytes& normal)> check;
    };

    const Case cases[] = {
        {"silence", Fault::silence (1),
         [] (const std::vector<Bytes>& faulty, const Bytes&) { EXPECT_TRUE (faulty.empty()); }},
        {"bad checksum", Fault::badChecksum (1),
         [] (const std::vector<Bytes>& faulty, const Bytes& normal)
         {
             ASSERT_EQ (faulty.size(), 1u);
             // The corrupted frame keeps its length; only its check fails, and decoding throws a
             // Corrupt exception.
             EXPECT_EQ (faulty[0].size(), normal.size());
             try
             {
                 decode (faulty[0]);
                 ADD_FAILURE() << "decoded";
             }
             catch (const kvt::SysexException& e)
             {
                 EXPECT_EQ (e.getType(), kvt::SysexErrorType::Corrupt);
             }
         }},
        {"wrong command", Fault::wrongCommand (0x7E, 1),
         [] (const std::vector<Bytes>& faulty, const Bytes& normal)
         {
             ASSERT_EQ (faulty.size(), 1u);
             // The command byte becomes 0x7E, while the payload stays that of the normal reply.
             EXPECT_EQ (decode (faulty[0]).command, 0x7E);
             EXPECT_EQ (decode (faulty[0]).payload, decode (normal).payload);
         }},
        {"error report", Fault::errorReport (12, 1),
         [] (const std::vector<Bytes>& faulty, const Bytes&)
         {
             ASSERT_EQ (faulty.size(), 1u);
             EXPECT_EQ (decode (faulty[0]).command, DeviceProtocol::errorReport);
             // The report names the command that was asked, readVersionCommand, and the given code
             // 12.
             EXPECT_EQ (decode (faulty[0]).payload, (Bytes{DeviceProtocol::readVersionCommand, 12}));
         }},
        {"missing end", Fault::missingEnd (1),
         [] (const std::vector<Bytes>& faulty, const Bytes& normal)
         {
             ASSERT_EQ (faulty.size(), 1u);
             // The normal frame minus its last byte, so it never completes and decode throws
             // runtime_error.
             EXPECT_EQ (faulty[0], Bytes (normal.begin(), normal.end() - 1));
             EXPECT_THROW (decode (faulty[0]), std::runtime_error);
         }},
        {"truncated header", Fault::truncatedHeader (1),
         [] (const std::vector<Bytes>& faulty, const Bytes&)
         {
             ASSERT_EQ (faulty.size(), 1u);
             // Only the start byte, one manufacturer byte, the device ID and the end byte remain.
             // That is too short for a header, so reading the command throws InvalidHeader.
             EXPECT_EQ (faulty[0], (Bytes{0xF0, 0x7D, reportedDeviceId, 0xF7}));
             kvt::KestrelRxSysexMsg message;
             message.append (faulty[0].data(), (uint32_t)faulty[0].size());
             try
             {
                 message.getCommand();
                 ADD_FAILURE() << "a command was read";
             }
             catch (const kvt::SysexException& e)
             {
                 EXPECT_EQ (e.getType(), kvt::SysexErrorType::InvalidHeader);
             }
         }},
    };

    // One fault-free exchange first gives the reference frame that every check compares against.
    start();
    host().send (normalHeader(), DeviceProtocol::readVersionCommand);
    const auto normal = settleAndTakeAll();
    ASSERT_EQ (normal.size(), 1u);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // Each fault is added with a count of 1, so it shapes only the next readVersionCommand.
        device().addFault (DeviceProtocol::readVersionCommand, testCase.fault);

        host().send (normalHeader(), DeviceProtocol::readVersionCommand);
        testCase.check (settleAndTakeAll(), normal[0]);
        // The log records which kind of fault shaped the reply.
        EXPECT_EQ (device().getCommandLog().back().fault, testCase.fault.kind);

        host().send (normalHeader(), DeviceProtocol::readVersionCommand);
        EXPECT_EQ (settleAndTakeAll(), normal) << "the fault was for one command only";
    }
}

TEST_F (EmulatedDeviceTest, FaultsOnOneCommandApplyInTheOrderGiven)
{
    using Fault = EmulatedDevice::Fault;
    startPrepared();
    // Faults on one command queue up in order: the error report, set for two commands, is used up
    // before the silence applies.
    device().addFault (DeviceProtocol::writeCommand, Fault::errorReport (12, 2));
    device().addFault (DeviceProtocol::writeCommand, Fault::silence (1));
    const auto write = writePayload (0x0040, {0x12, 0x34});

    // Attempts 1 and 2 both get code 12 and leave the flash erased.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        expectErrorReport (exchange (updateHeader(), DeviceProtocol::writeCommand, write),
                           DeviceProtocol::writeCommand, 12);
        EXPECT_EQ (device().readFlash (0x0040, 2), (Bytes{0xFF, 0xFF}))
            << "a refused write is not carried out";
    }

    // Attempt 3 is the one the silence fault takes.
    host().send (updateHeader(), DeviceProtocol::writeCommand, write);
    EXPECT_TRUE (settleAndTakeAll().empty());

    const auto version = exchange (updateHeader(), DeviceProtocol::readVersionCommand);
    ASSERT_TRUE (version);
    EXPECT_EQ (version->command, DeviceProtocol::versionReply) << "other commands are not affected";

    // With both faults used up, attempt 4 is acknowledged and its bytes land.
    expectAcknowledged (exchange (updateHeader(), DeviceProtocol::writeCommand, write));
    EXPECT_EQ (device().readFlash (0x0040, 2), (Bytes{0x12, 0x34}));
}

TEST_F (EmulatedDeviceTest, LateReplyComesNoEarlierThanItsDelay)
{
    start();
    // The reply to the next identify request is held back 300 ms.
    device().addFault (DeviceProtocol::identifyCommand, EmulatedDevice::Fault::lateReply (300));

    const auto sentAt = Clock::now();
    Clock::time_point arrival;
    host().send (normalHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    // The arrival time comes from HostLink's callback, so the measured gap covers sending, the
    // delay and delivery. 300 ms is well inside the two-second wait.
    const auto reply = host().nextReply (&arrival);

    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->command, DeviceProtocol::identifyReply);
    EXPECT_GE (arrival - sentAt, 300ms);
}

TEST_F (EmulatedDeviceTest, SendsTheExtraMessageAfterIdentification)
{
    start();
    // The fields are a command, an optional payload and a delay in milliseconds. With command 0x02
    // and no payload, the extra message is expected to equal the identification reply byte for
    // byte.
    device().setMessageAfterIdentification (EmulatedDevice::UnsolicitedMessage{0x02, std::nullopt, 150});

    const auto sentAt = Clock::now();
    host().send (normalHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    // settleAndTakeAll also waits out the 150 ms delay, so both messages are collected and at
    // least that much time has passed.
    const auto sent = settleAndTakeAll();

    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (decode (sent[0]).command, DeviceProtocol::identifyReply);
    EXPECT_EQ (sent[1], sent[0]) << "a second identification reply";
    EXPECT_GE (Clock::now() - sentAt, 150ms);

    // This setting replaces the first one: command 0x40, payload 01 02 and no delay.
    device().setMessageAfterIdentification (EmulatedDevice::UnsolicitedMessage{0x40, Bytes{0x01, 0x02}, 0});
    host().send (normalHeader(), DeviceProtocol::readVersionCommand);
    EXPECT_EQ (settleAndTakeAll().size(), 1u) << "only identification is followed by it";

    host().send (normalHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    const auto custom = settleAndTakeAll();
    ASSERT_EQ (custom.size(), 2u);
    EXPECT_EQ (decode (custom[1]).command, 0x40);
    EXPECT_EQ (decode (custom[1]).payload, (Bytes{0x01, 0x02}));
}

TEST_F (EmulatedDeviceTest, SurroundsRepliesWithRealtimeNoise)
{
    start();
    // With (3, 1), three real-time bytes come before the reply and one after, alternating between
    // 0xF8 and 0xFE.
    device().setRealtimeNoise (3, 1);

    host().send (normalHeader(), DeviceProtocol::readVersionCommand);
    const auto sent = settleAndTakeAll();

    // Five messages: F8 FE F8, then the reply, then FE.
    ASSERT_EQ (sent.size(), 5u);
    EXPECT_EQ (sent[0], Bytes{0xF8});
    EXPECT_EQ (sent[1], Bytes{0xFE});
    EXPECT_EQ (sent[2], Bytes{0xF8});
    EXPECT_EQ (decode (sent[3]).command, DeviceProtocol::versionReply);
    EXPECT_EQ (sent[4], Bytes{0xFE}) << "the alternation goes on after the reply";
}

TEST_F (EmulatedDeviceTest, GoesSilentForGoodAtTheChosenWrite)
{
    startPrepared();
    // From the second write on, the device answers nothing at all, whatever the command.
    device().failAtWrite (2, EmulatedDevice::WriteFailure::GoSilent);

    expectAcknowledged (
        exchange (updateHeader(), DeviceProtocol::writeCommand, writePayload (0x0000, {0x01})));

    host().send (updateHeader(), DeviceProtocol::writeCommand, writePayload (0x0001, {0x02}));
    host().send (updateHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    EXPECT_TRUE (settleAndTakeAll().empty());

    // The second write was not carried out, so 0x0001 stays erased.
    EXPECT_EQ (device().readFlash (0x0000, 2), (Bytes{0x01, 0xFF}));
    // The log entries are prepare, the acknowledged write, the silenced write and the unanswered
    // identify.
    const auto log = device().getCommandLog();
    ASSERT_EQ (log.size(), 4u) << "commands still arrive";
    EXPECT_EQ (log[2].fault, EmulatedDevice::FaultKind::Silence);
    EXPECT_FALSE (log[3].replied);
}

TEST_F (EmulatedDeviceTest, DisconnectsAtTheChosenWrite)
{
    startPrepared();
    // The first write makes the device unplug itself, removing both of its ports, and the write is
    // not carried out.
    device().failAtWrite (1, EmulatedDevice::WriteFailure::Disconnect);

    host().send (updateHeader(), DeviceProtocol::writeCommand, writePayload (0x0000, {0x01}));
    EXPECT_TRUE (settleAndTakeAll().empty());

    EXPECT_TRUE (device().isUnplugged());
    EXPECT_FALSE (rig->ports.getInputNames().contains (rig->portName));
    EXPECT_FALSE (rig->ports.getOutputNames().contains (rig->portName));
    EXPECT_EQ (device().readFlash (0x0000, 1), (Bytes{0xFF}));

    // The log ends with prepare and that write; this identify never reaches the device.
    host().send (updateHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    EXPECT_TRUE (settleAndTakeAll().empty());
    EXPECT_EQ (device().getCommandLog().size(), 2u) << "nothing reaches an unplugged device";
}

TEST_F (EmulatedDeviceTest, UnpluggedItAnswersNothingUntilPluggedInAgain)
{
    start();
    // Unplugging twice is allowed; after the second call the device is still unplugged and no
    // ports are listed.
    device().unplug();
    device().unplug();
    EXPECT_TRUE (rig->ports.getInputNames().isEmpty());

    host().send (normalHeader(), DeviceProtocol::readVersionCommand);
    EXPECT_TRUE (settleAndTakeAll().empty());

    // Plugging in under a new name creates new ports. The rig's HostLink is still bound to the
    // removed ones, so a new link is opened.
    device().plugInto (rig->ports, "Quenby Q MIDI 2");
    EXPECT_FALSE (device().isUnplugged());
    HostLink newHost (rig->ports, "Quenby Q MIDI 2");
    ASSERT_TRUE (newHost.isOpen());
    newHost.send (normalHeader(), DeviceProtocol::readVersionCommand);
    const auto reply = newHost.nextReply();
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->command, DeviceProtocol::versionReply);
}

TEST_F (EmulatedDeviceTest, ComparesFlashWithAnImageOverEveryRegion)
{
    auto config = quenbyConfig();
    config.writableRegions = {{0x0000, 0x100}, {0x1000, 0x100}};
    startPrepared (config);

    const Bytes low (0x80, 0x5A);
    const Bytes high (0x20, 0xA5);
    // An image record is a big-endian 32-bit address, a big-endian 32-bit length, then the data;
    // unlike writePayload, its length takes four bytes.
    const auto record = [] (uint32_t address, const Bytes& data)
    {
        const auto length = (uint32_t)data.size();
        return concat ({uint8_t (address >> 24), uint8_t (address >> 16), uint8_t (address >> 8),
                        uint8_t (address), uint8_t (length >> 24), uint8_t (length >> 16),
                        uint8_t (length >> 8), uint8_t (length)},
                       data);
    };
    // A fixed four-byte lead-in, then three records: 0x80 bytes at 0x0000, 0x20 bytes at 0x1010,
    // and two bytes at 0x3000, outside both regions.
    const auto imageBytes =
        concat (concat (concat ({0x00, 0x5C, 0x00, 0x05}, record (0x0000, low)), record (0x1010, high)),
                record (0x3000, {0x01, 0x02}));
    const juce::MemoryBlock image (imageBytes.data(), imageBytes.size());

    expectAcknowledged (exchange (updateHeader(), DeviceProtocol::writeCommand, writePayload (0x0000, low)));
    // With only the low record written, the report names the missing record's address 0x00001010
    // but not the first region.
    const auto missingHigh = device().describeFlashDifferencesFrom (image);
    EXPECT_TRUE (missingHigh.contains ("0x00001010")) << missingHigh;
    EXPECT_FALSE (missingHigh.contains ("region 0x00000000")) << missingHigh;

    expectAcknowledged (exchange (updateHeader(), DeviceProtocol::writeCommand, writePayload (0x1010, high)));
    // Once both records are in flash the report is empty; the record at 0x3000 does not count
    // against the match.
    EXPECT_EQ (device().describeFlashDifferencesFrom (image), "");

    // Dropping the first byte spoils the lead-in and shifts every record, and the report is then
    // not empty.
    const juce::MemoryBlock badSignature (imageBytes.data() + 1, imageBytes.size() - 1);
    EXPECT_NE (device().describeFlashDifferencesFrom (badSignature), "");

    // A fresh device still holding its old firmware matches no image, so both regions are
    // reported.
    start (config);
    const auto unerased = device().describeFlashDifferencesFrom (image);
    EXPECT_TRUE (unerased.contains ("region 0x00000000")) << "old firmware is no image: " << unerased;
    EXPECT_TRUE (unerased.contains ("region 0x00001000")) << unerased;
    EXPECT_FALSE (device().wasAnythingWrittenOutsideRegions());
}

TEST_F (EmulatedDeviceTest, ReadsNothingOutsideTheRegions)
{
    start();
    // A read ending exactly at 0x10000 is allowed, and one byte more is not. A read starting at
    // 0xFFFFFFFF, whose end lies past the 32-bit range, is refused.
    EXPECT_TRUE (device().readFlash (0xFFF0, 0x10));
    EXPECT_FALSE (device().readFlash (0xFFF0, 0x11));
    EXPECT_FALSE (device().readFlash (0xFFFFFFFF, 2));
}

TEST_F (EmulatedDeviceTest, AnswersAcrossADinSpeedLink)
{
    start();
    // The elapsed-time check below relies on this rate applying to the bytes in both directions.
    device().setLinkBytesPerSecond (EmulatedDevice::dinMidiBytesPerSecond);

    const auto sentAt = Clock::now();
    const auto reply = exchange (normalHeader(), DeviceProtocol::identifyCommand, {0x7F, 0x7F, 0x7F});
    ASSERT_TRUE (reply);
    // The slow link does not change the payload.
    EXPECT_EQ (reply->payload, device().getIdentificationPayload());

    // 12 bytes there and 31 back take at least 13 ms on the wire.
    EXPECT_GE (Clock::now() - sentAt, 13ms);
}

TEST_F (EmulatedDeviceTest, GoesAwaySafelyWhileTheHostKeepsSending)
{
    start();
    // Each version reply is held for 200 ms, so replies are still pending when the device
    // detaches.
    device().addFault (DeviceProtocol::readVersionCommand, EmulatedDevice::Fault::lateReply (200));
    std::atomic<bool> keepSending{true};

    // Requests keep coming about every millisecond while the main thread detaches the device, so
    // detaching happens while messages arrive and replies wait.
    std::thread sender (
        [this, &keepSending]
        {
            while (keepSending)
            {
                host().send (normalHeader(), DeviceProtocol::readVersionCommand);
                std::this_thread::sleep_for (1ms);
            }
        });

    std::this_thread::sleep_for (50ms);
    // The thread calls host() and normalHeader(), which read rig, so rig must not be reset until
    // the thread has joined.
    rig->device.detach();
    std::this_thread::sleep_for (20ms);
    keepSending = false;
    sender.join();
    // Whatever the device sent before detaching is drained, so the next check sees only what
    // follows.
    settleAndTakeAll();

    host().send (normalHeader(), DeviceProtocol::readVersionCommand);
    EXPECT_TRUE (settleAndTakeAll().empty()) << "a detached device answers nothing";
}

TEST_F (EmulatedDeviceTest, DestroyingItWhileAReplyIsPendingIsSafe)
{
    VirtualMidiPorts ports;
    // Its own ports, device and link are built here instead of a Rig, so the device alone can be
    // destroyed while the ports and host stay.
    auto device = std::make_unique<EmulatedDevice> (quenbyConfig());
    device->plugInto (ports, "Q");
    // With 1.5 s delays, all five replies are still pending when the device is destroyed 20 ms
    // later.
    device->addFault (DeviceProtocol::readVersionCommand, EmulatedDevice::Fault::lateReply (1500));
    HostLink host (ports, "Q");
    ASSERT_TRUE (host.isOpen());

    for (int i = 0; i < 5; ++i)
        host.send (headerFor (quenbyConfig(), productId), DeviceProtocol::readVersionCommand);

    std::this_thread::sleep_for (20ms);
    // Destroys the device with its replies still pending; none of them may arrive afterwards.
    device.reset();

    host.send (headerFor (quenbyConfig(), productId), DeviceProtocol::readVersionCommand);
    // Once the ports are idle, neither the pending replies nor an answer to the last request have
    // arrived.
    ASSERT_TRUE (ports.waitUntilIdle (idleTimeoutMs));
    EXPECT_TRUE (host.takeAll().empty());
}

TEST_F (EmulatedDeviceTest, WorksWithoutVirtualCables)
{
    EmulatedDevice device (quenbyConfig());
    std::vector<Bytes> sent;
    // Instead of ports, replies go to this sender, which collects their raw bytes.
    device.setSender (
        [&sent] (const juce::MidiMessage& message)
        { sent.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize()); });

    const auto request = frameOf (headerFor (quenbyConfig(), productId), DeviceProtocol::readVersionCommand);
    // handleMessage answers synchronously here: the reply is already collected when it returns.
    device.handleMessage (juce::MidiMessage (request.data(), (int)request.size()));

    ASSERT_EQ (sent.size(), 1u);
    // quenbyConfig leaves the version at 01 23, as expected here.
    EXPECT_EQ (decode (sent[0]).payload, (Bytes{0x01, 0x23}));
}

TEST_F (EmulatedDeviceTest, RejectsAFlashLayoutItCannotReport)
{
    auto tooMany = quenbyConfig();
    tooMany.writableRegions.clear();

    // 256 regions of 0x10 bytes each, one more than the one-byte region count in the memory-map
    // reply can hold.
    for (uint32_t i = 0; i < 256; ++i)
        tooMany.writableRegions.push_back ({i * 0x10, 0x10});

    auto overlapping = quenbyConfig();
    // The second region, 0x0000 to 0x1000 inclusive, overlaps the first by one byte, and it is
    // listed after it.
    overlapping.writableRegions = {{0x1000, 0x100}, {0x0000, 0x1001}};

    auto pastTheEnd = quenbyConfig();
    // 0xFFFFFF00 + 0x101 = 0x100000001, which lies beyond the 32-bit address space.
    pastTheEnd.writableRegions = {{0xFFFFFF00, 0x101}};

    // Each layout is refused as soon as the device is constructed.
    EXPECT_THROW (EmulatedDevice{tooMany}, std::invalid_argument);
    EXPECT_THROW (EmulatedDevice{overlapping}, std::invalid_argument);
    EXPECT_THROW (EmulatedDevice{pastTheEnd}, std::invalid_argument);
}
} // namespace
