/*
 * Plays a device's firmware over SysEx, answering the host and keeping a flash image.
 * handleMessage decodes each incoming frame and checks its addressing. Under `lock`, respondLocked
 * then applies silence, write failures and queued faults, carries out the command through
 * carryOutLocked and writeLocked, logs a ReceivedCommand, and returns a Plan of timed byte steps.
 * runPlan sends those steps outside the lock. attachmentEpoch, shuttingDown and unplugged cancel
 * plans in flight, and wakeUp ends their delays early. The mode state (inUpdateMode, prepared)
 * changes only through the enter-update and prepare commands.
 */
#include "emulator/EmulatedDevice.h"
#include "device/DeviceProtocol.h"

#include "device/KestrelRxSysexMsg.h"
#include "device/KestrelTxSysexMsg.h"
#include "device/SysexException.h"
#include "emulator/VirtualMidiPorts.h"
#include "emulator/VirtualMidiSink.h"
#include "emulator/VirtualMidiSource.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace
{
constexpr uint8_t startOfSysex = 0xF0;
// Frames with this device ID are answered as well as those with the configured one.
constexpr uint8_t broadcastDeviceId = 0x7F;
constexpr uint8_t midiClock = 0xF8;
constexpr uint8_t activeSensing = 0xFE;
// The memory map reply stores the region count in one byte.
constexpr size_t maxRegions = 255;
// Address (4 bytes) and length (2 bytes) before the data of a write.
constexpr size_t writeFieldsSize = 6;

using Bytes = EmulatedDevice::Bytes;

// Returns the finished frame as bytes. respondLocked's BadChecksum and MissingEnd faults alter it
// by position from its end.
Bytes frameOf (const KestrelHeader& header, uint8_t command, const Bytes& payload)
{
    kvt::KestrelTxSysexMsg message (header, command);

    if (!payload.empty())
        message.append (payload.data(), (uint32_t)payload.size());

    message.finish();
    return Bytes (message.getData(), message.getData() + message.getDataSize());
}

// 0xF0, the manufacturer bytes and the device ID, closed at once.
Bytes truncatedFrameOf (const KestrelHeader& header)
{
    // For example, the one-byte form gives F0, ID, device ID, F7 (4 bytes), and the long form
    // gives F0 00 hi lo, device ID, F7 (6 bytes).
    Bytes frame{startOfSysex};

    if (header.longManufacturerId)
        frame.insert (frame.end(),
                      {0x00, uint8_t (header.manufacturerId >> 8), uint8_t (header.manufacturerId)});
    else
        frame.push_back (uint8_t (header.manufacturerId));

    frame.push_back (header.deviceId);
    frame.push_back (0xF7);
    return frame;
}

juce::MidiMessage messageOf (const Bytes& bytes)
{
    return juce::MidiMessage (bytes.data(), (int)bytes.size());
}

// Writes the text's UTF-8 bytes followed by a 0 terminator, so an empty string adds a single 0.
void appendText (Bytes& payload, const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    payload.insert (payload.end(), utf8, utf8 + text.getNumBytesAsUTF8());
    payload.push_back (0);
}

// Writes the low `numBytes` bytes, most significant first. For example, 0x1234 with 2 bytes gives
// 0x12 0x34, and any higher bytes are dropped.
void appendBigEndian (Bytes& payload, uint32_t value, int numBytes)
{
    for (int shift = 8 * (numBytes - 1); shift >= 0; shift -= 8)
        payload.push_back (uint8_t (value >> shift));
}

// Called in the constructor's initializer list, so too many regions throw before the flash is
// built.
const std::vector<EmulatedFlash::Region>&
reportableRegions (const std::vector<EmulatedFlash::Region>& regions)
{
    if (regions.size() > maxRegions)
        throw std::invalid_argument ("a memory map holds at most 255 regions");

    return regions;
}

// The caller must ensure offset + numBytes is within the payload; writeLocked checks the size
// first.
uint32_t readBigEndian (const Bytes& payload, size_t offset, int numBytes)
{
    uint32_t value = 0;

    for (int i = 0; i < numBytes; ++i)
        value = (value << 8) | payload[offset + (size_t)i];

    return value;
}
} // namespace

//==============================================================================
struct EmulatedDevice::Incoming
{
    bool longManufacturerId = false;
    uint16_t manufacturerId = 0;
    uint8_t deviceId = 0;
    uint8_t familyId = 0;
    uint8_t productId = 0;
    uint8_t command = 0;
    Bytes payload;

    // A complete, intact device-protocol frame, or nothing.
    static std::optional<Incoming> decode (const juce::MidiMessage& message)
    {
        const auto* data = message.getRawData();
        const auto size = message.getRawDataSize();

        // Anything that is not SysEx counts as ignored in handleMessage.
        if (size < 1 || data[0] != startOfSysex)
            return std::nullopt;

        kvt::KestrelRxSysexMsg frame;

        try
        {
            // A malformed frame makes append throw, and such a frame is treated as not decodable.
            frame.append (data, (uint32_t)size);
        }
        catch (const kvt::SysexException&)
        {
            return std::nullopt;
        }

        // A complete frame holds at least its whole header, which is stored unchanged.
        if (!frame.isComplete())
            return std::nullopt;

        Incoming incoming;
        // A 0x00 after F0 marks the long form. For example, F0 00 12 34 gives ID 0x1234 with the
        // IDs from index 4, while F0 41 gives 0x41 with the IDs from index 2.
        incoming.longManufacturerId = data[1] == 0x00;
        incoming.manufacturerId = incoming.longManufacturerId ? uint16_t ((data[2] << 8) | data[3]) : data[1];
        const auto idsAt = incoming.longManufacturerId ? 4 : 2;
        incoming.deviceId = data[idsAt];
        incoming.familyId = data[idsAt + 1];
        incoming.productId = data[idsAt + 2];
        incoming.command = frame.getCommand();

        if (frame.getDataSize() > 0)
            incoming.payload.assign (frame.getData(), frame.getData() + frame.getDataSize());

        return incoming;
    }
};

struct EmulatedDevice::Reply
{
    uint8_t command = 0;
    Bytes payload;

    static Reply errorReportFor (uint8_t refusedCommand, uint8_t errorCode)
    {
        // The payload is the refused command followed by the code. respondLocked reads the code
        // back from index 1.
        return {DeviceProtocol::errorReport, {refusedCommand, errorCode}};
    }

    static Reply acknowledgement() { return {DeviceProtocol::acknowledgement, {}}; }
};

struct EmulatedDevice::Step
{
    // The wait before these bytes are sent.
    int delayMs = 0;
    Bytes bytes;
};

struct EmulatedDevice::Plan
{
    std::vector<Step> steps;
    // Set only by a Disconnect write failure; handleMessage then removes the cables.
    bool unplug = false;
};

//==============================================================================
EmulatedDevice::Fault EmulatedDevice::Fault::silence (int times)
{
    return {FaultKind::Silence, times};
}

EmulatedDevice::Fault EmulatedDevice::Fault::lateReply (int delayMs, int times)
{
    return {FaultKind::LateReply, times, delayMs};
}

EmulatedDevice::Fault EmulatedDevice::Fault::badChecksum (int times)
{
    return {FaultKind::BadChecksum, times};
}

EmulatedDevice::Fault EmulatedDevice::Fault::wrongCommand (uint8_t replyCommand, int times)
{
    return {FaultKind::WrongCommand, times, 0, replyCommand};
}

EmulatedDevice::Fault EmulatedDevice::Fault::errorReport (uint8_t errorCode, int times)
{
    return {FaultKind::ErrorReport, times, 0, 0, errorCode};
}

EmulatedDevice::Fault EmulatedDevice::Fault::missingEnd (int times)
{
    return {FaultKind::MissingEnd, times};
}

EmulatedDevice::Fault EmulatedDevice::Fault::truncatedHeader (int times)
{
    return {FaultKind::TruncatedHeader, times};
}

//==============================================================================
EmulatedDevice::EmulatedDevice (EmulatedDeviceConfig configToUse)
    : config (std::move (configToUse))
    , flash (reportableRegions (config.writableRegions), config.initialFlashContent)
    , inUpdateMode (config.startsInUpdateMode)
    , enterUpdateBehaviour (config.enterUpdateBehaviour)
    , enterUpdateErrorCode (config.enterUpdateErrorCode)
{
}

EmulatedDevice::~EmulatedDevice()
{
    {
        // Set before detach() so that listener calls still arriving and running plans stop.
        const std::lock_guard<std::mutex> guard (lock);
        shuttingDown = true;
    }

    detach();
}

//==============================================================================
void EmulatedDevice::handleMessage (const juce::MidiMessage& message)
{
    // These are filled under the lock and used after it is released, so cable removal and sending
    // never hold it.
    Plan plan;
    uint64_t epoch = 0;
    VirtualMidiPorts* ports = nullptr;
    juce::String portName;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // Once shut down or unplugged, messages are dropped without being counted as ignored.
        if (shuttingDown || unplugged)
            return;

        const auto incoming = Incoming::decode (message);

        if (!incoming || !isAddressedToMeLocked (*incoming))
        {
            // Ignored messages are only counted; they never reach the command log.
            ++ignoredMessages;
            return;
        }

        ReceivedCommand entry;
        entry.command = incoming->command;
        entry.payload = incoming->payload;
        entry.deviceId = incoming->deviceId;
        entry.productId = incoming->productId;
        entry.viaUpdateProductId = incoming->productId == config.updateProductId;

        // respondLocked may change the mode and flash, and fills in the entry's fault, replied and
        // errorCode before the entry is logged.
        plan = respondLocked (*incoming, entry);
        commandLog.push_back (std::move (entry));

        // runPlan compares this epoch with the current one to drop a plan whose attachment has
        // ended.
        epoch = attachmentEpoch;

        // Cables are removed once only: their names may be reused afterwards.
        if (plan.unplug)
        {
            // The exchange leaves null behind, so a later unplug() finds no cables left to remove.
            ports = std::exchange (pluggedPorts, nullptr);
            portName = pluggedPortName;
        }
    }

    // A disconnect plan has no steps, so runPlan then sends nothing.
    if (plan.unplug)
        removeCables (ports, portName);

    runPlan (plan, epoch);
}

void EmulatedDevice::setSender (Sender newSender)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Replaced by attachTo and cleared by detach.
    sender = std::move (newSender);
}

void EmulatedDevice::attach (VirtualMidiSource& toHost, VirtualMidiSink& fromHost)
{
    attachTo (toHost, fromHost, nullptr, {});
}

void EmulatedDevice::plugInto (VirtualMidiPorts& ports, const juce::String& portName)
{
    // The device sends on the input named `portName` and listens on the output of the same name.
    auto& toHost = ports.addInput (portName);
    auto& fromHost = ports.addOutput (portName);
    attachTo (toHost, fromHost, &ports, portName);
}

void EmulatedDevice::attachTo (VirtualMidiSource& toHost, VirtualMidiSink& fromHost, VirtualMidiPorts* ports,
                               const juce::String& portName)
{
    // Detaching first removes the previous sink's listener and bumps the epoch, which cancels that
    // attachment's pending replies.
    detach();

    {
        const std::lock_guard<std::mutex> guard (lock);
        attachedSource = &toHost;
        attachedSink = &fromHost;
        pluggedPorts = ports;
        pluggedPortName = portName;
        // Captures `toHost` by reference, so the source must outlive the attachment.
        sender = [&toHost] (const juce::MidiMessage& message) { toHost.send (message); };
        // Cleared so that a device reattached after an unplug answers again.
        unplugged = false;
    }

    // Set after the state is in place and outside the lock, because handleMessage takes the lock.
    fromHost.setListener ([this] (const juce::MidiMessage& message) { handleMessage (message); });
}

void EmulatedDevice::detach()
{
    VirtualMidiSink* sink = nullptr;

    {
        const std::lock_guard<std::mutex> guard (lock);
        sink = attachedSink;
        // Bumping the epoch cancels every plan taken under the old attachment.
        ++attachmentEpoch;
    }

    // Wakes runPlan delays so cancelled plans end now rather than after their delay.
    wakeUp.notify_all();

    // Outside the lock: this waits for a running listener call, which takes it.
    if (sink != nullptr)
        sink->setListener ({});

    // The pointers are cleared only after the listener is gone, so no call still in progress sees
    // them vanish.
    const std::lock_guard<std::mutex> guard (lock);
    attachedSource = nullptr;
    attachedSink = nullptr;
    pluggedPorts = nullptr;
    pluggedPortName = {};
    sender = {};
}

void EmulatedDevice::unplug()
{
    VirtualMidiPorts* ports = nullptr;
    juce::String portName;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // From here on, handleMessage drops every message and runPlan cancels. The source, sink
        // and listener remain until detach().
        unplugged = true;
        ports = std::exchange (pluggedPorts, nullptr);
        portName = pluggedPortName;
    }

    wakeUp.notify_all();
    removeCables (ports, portName);
}

bool EmulatedDevice::isUnplugged() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return unplugged;
}

// The pointers are copied under the lock and used outside it. Nothing happens when the device is
// not attached.
void EmulatedDevice::setLinkBytesPerSecond (int bytesPerSecond)
{
    VirtualMidiSource* source = nullptr;
    VirtualMidiSink* sink = nullptr;

    {
        const std::lock_guard<std::mutex> guard (lock);
        source = attachedSource;
        sink = attachedSink;
    }

    if (source != nullptr)
        source->setBytesPerSecond (bytesPerSecond);

    if (sink != nullptr)
        sink->setBytesPerSecond (bytesPerSecond);
}

void EmulatedDevice::removeCables (VirtualMidiPorts* ports, const juce::String& portName)
{
    // Null when the device was attached without ports or its cables were already removed.
    if (ports == nullptr)
        return;

    ports->removeInput (portName);
    ports->removeOutput (portName);
}

//==============================================================================
void EmulatedDevice::setEnterUpdateBehaviour (EnterUpdateBehaviour behaviour, uint8_t errorCode)
{
    const std::lock_guard<std::mutex> guard (lock);
    enterUpdateBehaviour = behaviour;
    enterUpdateErrorCode = errorCode;
}

// An entry replaces the payload of every non-error reply to `command`, for example a fixed version
// reply. nullopt restores the computed payload.
void EmulatedDevice::setReplyPayload (uint8_t command, std::optional<Bytes> payload)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (payload)
        replyPayloads[command] = std::move (*payload);
    else
        replyPayloads.erase (command);
}

void EmulatedDevice::addFault (uint8_t command, const Fault& fault)
{
    // A fault with a count of 0 is never queued.
    if (fault.times == 0)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    // Each command keeps its own queue, used front first.
    faults[command].push_back (fault);
}

void EmulatedDevice::clearFaults()
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.clear();
    // This also cancels a pending failAtWrite countdown.
    writesUntilFailure = 0;
}

void EmulatedDevice::failAtWrite (int nthWrite, WriteFailure failure)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Counts write commands that reach respondLocked while the device is not silent. For example,
    // 3 lets two writes through and fails the third; 0 or less disables the countdown.
    writesUntilFailure = juce::jmax (0, nthWrite);
    writeFailure = failure;
}

void EmulatedDevice::setMessageAfterIdentification (std::optional<UnsolicitedMessage> message)
{
    const std::lock_guard<std::mutex> guard (lock);
    messageAfterIdentification = std::move (message);
}

void EmulatedDevice::setRealtimeNoise (int messagesBefore, int messagesAfter)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Negative counts become 0.
    noiseBefore = juce::jmax (0, messagesBefore);
    noiseAfter = juce::jmax (0, messagesAfter);
}

void EmulatedDevice::setSilent (bool shouldBeSilent)
{
    const std::lock_guard<std::mutex> guard (lock);
    silent = shouldBeSilent;
}

//==============================================================================
std::vector<EmulatedDevice::ReceivedCommand> EmulatedDevice::getCommandLog() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Returns a copy, so the caller can read it while commands keep arriving.
    return commandLog;
}

int EmulatedDevice::countCommands (uint8_t command) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int)std::count_if (commandLog.begin(), commandLog.end(),
                               [command] (const ReceivedCommand& entry) { return entry.command == command; });
}

int EmulatedDevice::getIgnoredMessageCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ignoredMessages;
}

void EmulatedDevice::clearLog()
{
    const std::lock_guard<std::mutex> guard (lock);
    commandLog.clear();
    ignoredMessages = 0;
}

bool EmulatedDevice::isInUpdateMode() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return inUpdateMode;
}

bool EmulatedDevice::isPrepared() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return prepared;
}

KestrelHeader EmulatedDevice::getReplyHeader() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return replyHeaderLocked();
}

EmulatedDevice::Bytes EmulatedDevice::getIdentificationPayload() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return identificationPayloadLocked();
}

EmulatedDevice::Bytes EmulatedDevice::getMemoryMapPayload() const
{
    // Layout: 0x00, block size (2 bytes), region count (1 byte), then start and length (4 bytes
    // each) per region. For example, block size 256 with the region 0x8000+0x1000 gives 00 01 00
    // 01 00 00 80 00 00 00 10 00.
    Bytes payload{0x00};
    appendBigEndian (payload, config.blockSize, 2);
    payload.push_back (uint8_t (config.writableRegions.size()));

    for (const auto& region : config.writableRegions)
    {
        appendBigEndian (payload, region.start, 4);
        appendBigEndian (payload, region.length, 4);
    }

    return payload;
}

std::optional<EmulatedDevice::Bytes> EmulatedDevice::readFlash (uint32_t address, uint32_t length) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash.read (address, length);
}

juce::String EmulatedDevice::describeFlashDifferencesFrom (const juce::MemoryBlock& imageFile) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash.describeDifferencesFrom (imageFile);
}

bool EmulatedDevice::wasAnythingWrittenOutsideRegions() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash.wasProgrammingOutsideRegionsAttempted();
}

//==============================================================================
bool EmulatedDevice::isAddressedToMeLocked (const Incoming& incoming) const
{
    // In the one-byte form only the low byte of the configured ID is compared. For example, 0x0141
    // is matched against 0x41.
    const auto manufacturer =
        config.longManufacturerId ? config.manufacturerId : uint16_t (config.manufacturerId & 0xFF);

    if (incoming.longManufacturerId != config.longManufacturerId || incoming.manufacturerId != manufacturer)
        return false;

    if (incoming.familyId != config.familyId)
        return false;

    if (incoming.deviceId != broadcastDeviceId && incoming.deviceId != config.deviceId)
        return false;

    // After an acknowledged enter-update the device also answers its normal product ID, but after
    // a silent restart it answers only the update ID.
    if (!inUpdateMode)
        return incoming.productId == config.productId;

    return incoming.productId == config.updateProductId ||
           (answersProductIdInUpdateMode && incoming.productId == config.productId);
}

EmulatedDevice::Plan EmulatedDevice::respondLocked (const Incoming& incoming, ReceivedCommand& entry)
{
    Plan plan;

    // A silent device logs the command as a Silence fault and does not carry it out, so mode and
    // flash stay unchanged.
    if (silent)
    {
        entry.fault = FaultKind::Silence;
        return plan;
    }

    // The failing write is not carried out either. Disconnect unplugs the device; the other
    // failure makes it silent for every later command.
    if (incoming.command == DeviceProtocol::writeCommand && writesUntilFailure > 0 &&
        --writesUntilFailure == 0)
    {
        entry.fault = FaultKind::Silence;

        if (writeFailure == WriteFailure::Disconnect)
            plan.unplug = unplugged = true;
        else
            silent = true;

        return plan;
    }

    // At most one fault is used per command. Silence and ErrorReport replace carrying out the
    // command; the other kinds let it run and then alter or delay the reply.
    const auto fault = takeFaultLocked (incoming.command);

    if (fault)
        entry.fault = fault->kind;

    if (fault && fault->kind == FaultKind::Silence)
        return plan;

    // The header of the mode the command found the device in: an acknowledged
    // 0x71 is answered before the device switches.
    const auto header = replyHeaderLocked();
    const auto reply = fault && fault->kind == FaultKind::ErrorReport
                           ? std::optional<Reply> (Reply::errorReportFor (incoming.command, fault->errorCode))
                           : carryOutLocked (incoming);

    // No reply, as after a silent restart, leaves `replied` false and sends nothing.
    if (!reply)
        return plan;

    auto payload = reply->payload;

    // Error reports keep their own payload and record their code; replyPayloads overrides only
    // other replies.
    if (reply->command == DeviceProtocol::errorReport)
        entry.errorCode = payload[1];
    else if (const auto replaced = replyPayloads.find (incoming.command); replaced != replyPayloads.end())
        payload = replaced->second;

    entry.replied = true;
    auto frame = frameOf (header, reply->command, payload);
    int delayMs = 0;

    if (fault)
    {
        switch (fault->kind)
        {
        case FaultKind::LateReply:
            delayMs = fault->delayMs;
            break;
        case FaultKind::BadChecksum:
            // Flips the lowest bit of the byte before the last one.
            frame[frame.size() - 2] ^= 0x01;
            break;
        case FaultKind::WrongCommand:
            // Rebuilds the frame with the fault's command code but the same payload.
            frame = frameOf (header, fault->replyCommand, payload);
            break;
        case FaultKind::MissingEnd:
            frame.pop_back();
            break;
        case FaultKind::TruncatedHeader:
            frame = truncatedFrameOf (header);
            break;
        case FaultKind::Silence:
        case FaultKind::ErrorReport:
            break;
        }
    }

    int noiseSent = 0;
    // The noise alternates clock and active sensing across both sides of the frame. For example, 2
    // before and 1 after give F8, FE, frame, F8. The delay goes on the first step, so a late reply
    // also holds back its noise.
    const auto nextNoise = [&noiseSent] { return Bytes{noiseSent++ % 2 == 0 ? midiClock : activeSensing}; };

    for (int i = 0; i < noiseBefore; ++i)
        plan.steps.push_back ({i == 0 ? delayMs : 0, nextNoise()});

    plan.steps.push_back ({noiseBefore == 0 ? delayMs : 0, frame});

    for (int i = 0; i < noiseAfter; ++i)
        plan.steps.push_back ({0, nextNoise()});

    // Only a successful identification reply is followed by the extra message, which uses the same
    // header. Its delay is counted from the step before it.
    if (incoming.command == DeviceProtocol::identifyCommand &&
        reply->command != DeviceProtocol::errorReport && messageAfterIdentification)
    {
        const auto& extra = *messageAfterIdentification;
        plan.steps.push_back (
            {extra.delayMs,
             frameOf (header, extra.command, extra.payload.value_or (identificationPayloadLocked()))});
    }

    return plan;
}

std::optional<EmulatedDevice::Reply> EmulatedDevice::carryOutLocked (const Incoming& incoming)
{
    switch (incoming.command)
    {
    case DeviceProtocol::identifyCommand:
        return Reply{DeviceProtocol::identifyReply, identificationPayloadLocked()};

    case DeviceProtocol::readVersionCommand:
        return Reply{DeviceProtocol::versionReply, {config.versionHigh, config.versionLow}};

    case DeviceProtocol::enterUpdateModeCommand:
        switch (enterUpdateBehaviour)
        {
        case EnterUpdateBehaviour::Acknowledge:
            // Acknowledging while already in update mode leaves the state alone, so an earlier
            // prepare still holds.
            if (!inUpdateMode)
            {
                inUpdateMode = true;
                answersProductIdInUpdateMode = true;
                prepared = false;
            }

            return Reply::acknowledgement();

        case EnterUpdateBehaviour::RestartSilently:
            inUpdateMode = true;
            answersProductIdInUpdateMode = false;
            prepared = false;
            return std::nullopt;

        case EnterUpdateBehaviour::Refuse:
            return Reply::errorReportFor (DeviceProtocol::enterUpdateModeCommand, enterUpdateErrorCode);
        }

        // Reached only for a behaviour value outside the three cases.
        return std::nullopt;

    case DeviceProtocol::prepareCommand:
        // Only the loader can erase; the running firmware does not know the command.
        if (!inUpdateMode)
            return Reply::errorReportFor (DeviceProtocol::prepareCommand,
                                          DeviceProtocol::notImplementedError);

        flash.eraseAll();
        // Writes are refused until this flag is set, and entering update mode clears it.
        prepared = true;
        return Reply::acknowledgement();

    case DeviceProtocol::memoryMapCommand:
        return Reply{DeviceProtocol::memoryMapReply, getMemoryMapPayload()};

    case DeviceProtocol::writeCommand:
        return writeLocked (incoming.payload);

    // Unknown commands are answered with notImplementedError rather than silence.
    default:
        return Reply::errorReportFor (incoming.command, DeviceProtocol::notImplementedError);
    }
}

EmulatedDevice::Reply EmulatedDevice::writeLocked (const Bytes& payload)
{
    if (!inUpdateMode || !prepared)
        return Reply::errorReportFor (DeviceProtocol::writeCommand, DeviceProtocol::wrongModeError);

    // The checks run in this order: a mismatch between the length field and the data is reported
    // as corrupt before the length itself is checked. For example, a length field of 5 with 4 data
    // bytes is corrupt.
    if (payload.size() < writeFieldsSize)
        return Reply::errorReportFor (DeviceProtocol::writeCommand, DeviceProtocol::corruptDataError);

    const auto address = readBigEndian (payload, 0, 4);
    const auto length = readBigEndian (payload, 4, 2);

    if (payload.size() - writeFieldsSize != length)
        return Reply::errorReportFor (DeviceProtocol::writeCommand, DeviceProtocol::corruptDataError);

    if (length == 0 || length > config.blockSize)
        return Reply::errorReportFor (DeviceProtocol::writeCommand, DeviceProtocol::invalidSizeError);

    const auto* data = payload.data() + writeFieldsSize;

    if (flash.findRegionHolding (address, length) >= 0)
    {
        flash.program (address, data, length);
        return Reply::acknowledgement();
    }

    const auto region = flash.findRegionAt (address);

    // A write that starts inside a region but runs past its end is cut there and still
    // acknowledged. For example, with the region 0x8000+0x100, a write of 0x20 bytes at 0x80F0
    // programs 0x10 bytes.
    if (config.clipWritesAtRegionEnd && region >= 0)
    {
        const auto& holding = flash.getRegions()[(size_t)region];
        flash.program (address, data, holding.start + holding.length - address);
        return Reply::acknowledgement();
    }

    return Reply::errorReportFor (DeviceProtocol::writeCommand, DeviceProtocol::outOfRangeError);
}

std::optional<EmulatedDevice::Fault> EmulatedDevice::takeFaultLocked (uint8_t command)
{
    const auto queued = faults.find (command);

    if (queued == faults.end() || queued->second.empty())
        return std::nullopt;

    auto& front = queued->second.front();
    // The fault is copied before its count is decreased, so the caller gets the count as it was. A
    // fault with times 2 is used twice and then removed; one marked forever stays at the front.
    const auto fault = front;

    if (front.times != forever && --front.times <= 0)
        queued->second.pop_front();

    return fault;
}

KestrelHeader EmulatedDevice::replyHeaderLocked() const
{
    KestrelHeader header;
    header.manufacturerId = config.manufacturerId;
    header.longManufacturerId = config.longManufacturerId;
    header.deviceId = config.deviceId;
    header.familyId = config.familyId;
    // The reply's product ID follows the current mode, which carryOutLocked may have changed.
    header.productId = inUpdateMode ? config.updateProductId : config.productId;
    return header;
}

EmulatedDevice::Bytes EmulatedDevice::identificationPayloadLocked() const
{
    // Holds the device ID, three zero bytes around the mode flag (1 in update mode), then two
    // NUL-terminated texts.
    Bytes payload{config.deviceId, 0x00, 0x00, uint8_t (inUpdateMode ? 1 : 0), 0x00};
    appendText (payload, config.firstText);
    appendText (payload, config.deviceName);
    return payload;
}

//==============================================================================
void EmulatedDevice::runPlan (const Plan& plan, uint64_t epoch)
{
    for (const auto& step : plan.steps)
    {
        Sender currentSender;

        {
            std::unique_lock<std::mutex> guard (lock);
            const auto isCancelled = [&] { return shuttingDown || unplugged || epoch != attachmentEpoch; };

            // The predicate lets detach, unplug or shutdown end the wait early.
            if (step.delayMs > 0)
                wakeUp.wait_for (guard, std::chrono::milliseconds (step.delayMs), isCancelled);

            // This is checked even without a delay, so no step is sent after cancellation.
            if (isCancelled())
                return;

            // The sender is copied under the lock and called outside it, so sending never holds
            // the lock.
            currentSender = sender;
        }

        if (currentSender)
            currentSender (messageOf (step.bytes));
    }
}
