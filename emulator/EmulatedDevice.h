#pragma once

#include "device/DeviceProtocol.h"
#include "device/KestrelHeader.h"
#include "emulator/EmulatedDeviceConfig.h"
#include "emulator/EmulatedFlash.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

class VirtualMidiPorts;
class VirtualMidiSink;
class VirtualMidiSource;

// A Quenby or Strella MIDI device played in software, from the device's side
// of the SysEx protocol: identification, version, enter update mode, prepare
// (erase), memory map and writes into a flash model of its writable regions.
//
// The protocol logic does not know its transport: handleMessage() takes one
// MIDI message from the host and the replies go out through a Sender. attach()
// and plugInto() bind it to virtual cables; another binding only has to feed
// handleMessage() one message at a time and supply a Sender.
//
// Like a device on a shared bus it ignores what is not addressed to it: a
// message is taken when manufacturer and form, family, device ID (its own or
// 0x7F) and product ID match. The product ID answered is the normal one in
// normal mode; in update mode it is the update product ID, plus the normal one
// when the device entered update mode by acknowledging 0x71 (the host keeps
// using the normal header then). Frames that do not decode are ignored too.
// Replies carry the device's own header: its device ID, its family and the
// product ID of its mode at the time the command arrived.
//
// For tests it can misbehave on purpose (Fault, failAtWrite, unsolicited
// messages, real-time noise), and it records every command addressed to it.
//
// Threading: replies are sent on the thread that calls handleMessage() (the
// sink's own thread when attached); a late reply sleeps there, as a busy
// device would. All other members are thread-safe and may be called while the
// host talks to the device. Destroy the device before the VirtualMidiPorts it
// is attached to; destroying it while the host is still sending is safe.
class EmulatedDevice
{
public:
    using Bytes = std::vector<uint8_t>;
    using Sender = std::function<void (const juce::MidiMessage&)>;
    using EnterUpdateBehaviour = EmulatedDeviceConfig::EnterUpdateBehaviour;

    // A count of commands that means "every one from now on".
    static constexpr int forever = -1;

    // A DIN MIDI cable: 31,250 baud at 10 bits a byte.
    static constexpr int dinMidiBytesPerSecond = 3125;

    // How the device misbehaves on one command code.
    enum class FaultKind
    {
        // No reply, and the command has no effect.
        Silence,
        // The normal reply, delayMs late.
        LateReply,
        // The normal reply with its checksum byte altered.
        BadChecksum,
        // The normal payload under the command code replyCommand.
        WrongCommand,
        // An error report with errorCode instead of carrying out the command.
        ErrorReport,
        // The normal reply without its closing 0xF7.
        MissingEnd,
        // 0xF0, the manufacturer bytes, the device ID and 0xF7: shorter than any header.
        TruncatedHeader
    };

    // One fault for the next `times` commands with a given code (forever for
    // all of them). Except for Silence and ErrorReport the command is carried
    // out; only its reply is damaged.
    struct Fault
    {
        FaultKind kind = FaultKind::Silence;
        int times = forever;
        int delayMs = 0;
        uint8_t replyCommand = 0;
        uint8_t errorCode = 0;

        static Fault silence (int times = forever);
        static Fault lateReply (int delayMs, int times = forever);
        static Fault badChecksum (int times = forever);
        static Fault wrongCommand (uint8_t replyCommand, int times = forever);
        static Fault errorReport (uint8_t errorCode, int times = forever);
        static Fault missingEnd (int times = forever);
        static Fault truncatedHeader (int times = forever);
    };

    // What happens at the write chosen with failAtWrite.
    enum class WriteFailure
    {
        // The device hangs: that write and everything after it goes unanswered.
        GoSilent,
        // The device is unplugged (see unplug()).
        Disconnect
    };

    // A SysEx message the device sends on its own after an identification reply.
    struct UnsolicitedMessage
    {
        uint8_t command = DeviceProtocol::identifyReply;
        // Nothing for the identification reply's own payload.
        std::optional<Bytes> payload;
        // Time between the identification reply and this message.
        int delayMs = 0;
    };

    // One command that was addressed to the device, and what became of it.
    struct ReceivedCommand
    {
        uint8_t command = 0;
        // Decoded payload.
        Bytes payload;
        // The device ID byte of the command (the device's own or 0x7F).
        uint8_t deviceId = 0;
        // The product ID byte of the command.
        uint8_t productId = 0;
        // The product ID byte is the update product ID.
        bool viaUpdateProductId = false;
        // Something (a reply or an error report, damaged or not) was sent back.
        bool replied = false;
        // The code of the error report sent back, or -1.
        int errorCode = -1;
        // The fault applied to this command, if any.
        std::optional<FaultKind> fault;
    };

    // A device with this identity and behaviour, in the mode its config says,
    // with its flash as the config fills it. Attached to nothing. Throws
    // std::invalid_argument when there are more than 255 writable regions or
    // they overlap.
    explicit EmulatedDevice (EmulatedDeviceConfig config);

    // Detaches (see detach()); a late reply being waited for is dropped.
    ~EmulatedDevice();

    //==============================================================================
    // Transport

    // Feeds one message from the host. Messages must come one at a time, in
    // order; replies go to the Sender before this returns (late ones after a
    // sleep). Not to be called from within the Sender.
    void handleMessage (const juce::MidiMessage& message);

    // Sets where replies go; an empty function drops them.
    void setSender (Sender sender);

    // Listens on `fromHost` and replies on `toHost`, after detaching from
    // anything attached before. Both must outlive the attachment.
    void attach (VirtualMidiSource& toHost, VirtualMidiSink& fromHost);

    // Adds an input and an output named `portName` to `ports` and attaches to
    // them; unplug() removes them again. Port names must be unique among the
    // devices on `ports`, because cables are removed by name.
    void plugInto (VirtualMidiPorts& ports, const juce::String& portName);

    // Stops listening and sending: once it returns, handleMessage is not
    // running for the attachment and is not called by it again. A late reply
    // being waited for is dropped. Cables added by plugInto stay in the port
    // list. Must not be called from the Sender or a listener.
    void detach();

    // The device disappears as if its cable had been pulled: it answers
    // nothing more, and cables added by plugInto are removed from the port
    // list. Attaching again plugs it back in.
    void unplug();

    // True after unplug() or a WriteFailure::Disconnect, until it is attached again.
    bool isUnplugged() const;

    // Throttles both attached cable ends to `bytesPerSecond`
    // (dinMidiBytesPerSecond for a DIN cable, 0 for no limit).
    void setLinkBytesPerSecond (int bytesPerSecond);

    //==============================================================================
    // Behaviour and faults; all take effect from the next command.

    // Changes what 0x71 does; `errorCode` is used with EnterUpdateBehaviour::Refuse.
    void setEnterUpdateBehaviour (EnterUpdateBehaviour behaviour,
                                  uint8_t errorCode = DeviceProtocol::wrongModeError);

    // Replaces the payload of the normal reply to `command` by `payload`, for
    // malformed replies (a 5-byte identification, a memory map whose fields
    // are cut short); std::nullopt restores the device's own. Error reports
    // are not affected.
    void setReplyPayload (uint8_t command, std::optional<Bytes> payload);

    // Queues `fault` for commands with code `command`. Faults on one code
    // apply in the order they were added: the next takes over when the one
    // before has been used `times` times.
    void addFault (uint8_t command, const Fault& fault);

    // Forgets every queued fault and a pending failAtWrite.
    void clearFaults();

    // Counting from now, the `nthWrite`-th write command (1 for the next one)
    // is not carried out, and `failure` happens.
    void failAtWrite (int nthWrite, WriteFailure failure);

    // Sends `message` after every identification reply that is not an error
    // report; nothing to stop.
    void setMessageAfterIdentification (std::optional<UnsolicitedMessage> message);

    // Surrounds every reply with MIDI clock (0xF8) and active sensing (0xFE)
    // messages, alternately: `messagesBefore` before it, `messagesAfter` after.
    void setRealtimeNoise (int messagesBefore, int messagesAfter);

    // While set, the device takes commands (they are logged) but answers none.
    void setSilent (bool shouldBeSilent);

    //==============================================================================
    // Observation

    // Every command addressed to the device so far, oldest first.
    std::vector<ReceivedCommand> getCommandLog() const;

    // How many commands with code `command` were addressed to the device.
    int countCommands (uint8_t command) const;

    // How many messages the device received and ignored: not addressed to
    // it, not decodable, or not SysEx.
    int getIgnoredMessageCount() const;

    // Empties the command log and the ignored count.
    void clearLog();

    // True while the device runs its loader.
    bool isInUpdateMode() const;

    // True after a prepare in update mode, until the device leaves or restarts it.
    bool isPrepared() const;

    // The header the device puts on its replies now.
    KestrelHeader getReplyHeader() const;

    // The payload the device sends in its identification reply now.
    Bytes getIdentificationPayload() const;

    // The payload the device sends in its memory map reply.
    Bytes getMemoryMapPayload() const;

    // The flash bytes at [address, address + length), or nothing when any of
    // them lies outside the writable regions.
    std::optional<Bytes> readFlash (uint32_t address, uint32_t length) const;

    // Empty when the flash holds `imageFile` (a firmware image file) over
    // every writable region, with every byte the image does not give erased;
    // otherwise a description of the differences.
    juce::String describeFlashDifferencesFrom (const juce::MemoryBlock& imageFile) const;

    // True if a write ever reached the flash outside the writable regions.
    // Such writes are refused before they get there, so this stays false
    // unless the device itself is broken.
    bool wasAnythingWrittenOutsideRegions() const;

    // The identity and behaviour the device was made with.
    const EmulatedDeviceConfig& getConfig() const noexcept { return config; }

private:
    struct Incoming;
    struct Reply;
    struct Step;
    struct Plan;

    bool isAddressedToMeLocked (const Incoming& incoming) const;
    Plan respondLocked (const Incoming& incoming, ReceivedCommand& entry);
    std::optional<Reply> carryOutLocked (const Incoming& incoming);
    Reply writeLocked (const Bytes& payload);
    std::optional<Fault> takeFaultLocked (uint8_t command);
    KestrelHeader replyHeaderLocked() const;
    Bytes identificationPayloadLocked() const;
    void runPlan (const Plan& plan, uint64_t epoch);
    void removeCables (VirtualMidiPorts* ports, const juce::String& portName);
    void attachTo (VirtualMidiSource& toHost, VirtualMidiSink& fromHost, VirtualMidiPorts* ports,
                   const juce::String& portName);

    const EmulatedDeviceConfig config;

    mutable std::mutex lock;
    // Wakes late replies when the device detaches or goes away.
    std::condition_variable wakeUp;

    EmulatedFlash flash;
    bool inUpdateMode;
    bool answersProductIdInUpdateMode = false;
    bool prepared = false;
    bool silent = false;
    bool unplugged = false;
    bool shuttingDown = false;

    EnterUpdateBehaviour enterUpdateBehaviour;
    uint8_t enterUpdateErrorCode;
    std::map<uint8_t, Bytes> replyPayloads;
    std::map<uint8_t, std::deque<Fault>> faults;
    int writesUntilFailure = 0;
    WriteFailure writeFailure = WriteFailure::GoSilent;
    std::optional<UnsolicitedMessage> messageAfterIdentification;
    int noiseBefore = 0;
    int noiseAfter = 0;

    std::vector<ReceivedCommand> commandLog;
    int ignoredMessages = 0;

    Sender sender;
    // Changes whenever the device detaches, so that replies planned for an
    // earlier attachment are dropped.
    uint64_t attachmentEpoch = 0;
    VirtualMidiSource* attachedSource = nullptr;
    VirtualMidiSink* attachedSink = nullptr;
    VirtualMidiPorts* pluggedPorts = nullptr;
    juce::String pluggedPortName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmulatedDevice)
};
