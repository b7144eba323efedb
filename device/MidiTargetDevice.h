#pragma once

#include "device/KestrelHeader.h"
#include "device/KestrelRxSysexMsg.h"
#include "device/KestrelTxSysexMsg.h"
#include "device/MidiPortSystem.h"
#include "device/TargetDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// One device on one MIDI input/output port pair. Every command is one SysEx
// message out and one back: `exchange` sends a request and waits, with a time
// limit, for the reply that the input callback hands over. The codes and
// time limits are those of DeviceProtocol.
class MidiTargetDevice : public TargetDevice, private juce::MidiInputCallback
{
public:
    // A closed device for `product`, reached through `ports`, which must
    // outlive it. Quenby products are addressed with the short manufacturer
    // form 0x7D, Strella products with the long form 0x7E2A.
    MidiTargetDevice (const ProductInfo& product, MidiPortSystem& ports);

    // Closes the port pair first, so no callback runs into a dying object.
    ~MidiTargetDevice() override;

    juce::String getFirmwareVersion() const override;
    int compareVersions (const juce::String& a, const juce::String& b) const override;
    juce::String getDeviceName() const override;
    bool isWaitingForUpdate() const override;
    void updateFirmware (juce::InputStream& image, StatusReporter* status,
                         ProgressReporter* progress) override;

    // The port pair this device is tried on, as indexes into the port system's lists.
    void setPortIndexes (int inputIndex, int outputIndex) noexcept;
    int getInputIndex() const noexcept { return inputIndex; }
    int getOutputIndex() const noexcept { return outputIndex; }

    // Opens the input (and starts it) and the output; false, with nothing
    // left open, when either cannot be opened.
    bool openPorts();

    // Closes both ports; harmless when they are closed.
    void closePorts();

    // The header of the next command: the update header once the device is
    // known to wait for an update, the normal one before.
    const KestrelHeader& getCurrentHeader() const noexcept;

    // Marks the device as running its update mode, so that later commands
    // carry the update product ID. There is no way back.
    void setWaitingForUpdate() noexcept { waitingForUpdate = true; }

    // Sends the finished `request` and waits up to `timeoutMs` for the reply.
    // Returns the reply (owned by the caller, read position at its payload)
    // when its command is `expectedCommand`, or nullptr when that is the
    // acknowledgement. Throws CommHostException when no reply came in time
    // (NoResponse), the reply was damaged or never completed (CorruptData) or
    // answers something else (UnexpectedMessage); CommTargetException when the
    // device reported an error. The ports must be open; one request at a time.
    std::unique_ptr<kvt::KestrelRxSysexMsg> exchange (const kvt::KestrelTxSysexMsg& request,
                                                      uint8_t expectedCommand, int timeoutMs);

    // Drops a reply that arrived without being asked for.
    void discardPendingReply();

    // Asks the device on the pair who it is and, unless it waits for an
    // update, its version. True when it answered; the pair is closed again
    // either way.
    bool identify();

private:
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Waits up to `timeoutMs` for the input callback to hand over a message;
    // false when none came.
    bool waitForReply (int timeoutMs);
    // waitForReply on an input that delivers on the receiving thread.
    bool receiveReply (int timeoutMs);
    // Whether a message was handed over since the last look; forgets it.
    bool takeHandedOverFlag();

    std::unique_ptr<kvt::KestrelRxSysexMsg> requestIdentification();
    void readIdentification (kvt::KestrelRxSysexMsg& reply);
    void drainExtraMessage();
    void readVersion();

    MidiPortSystem& ports;
    std::unique_ptr<MidiInputPort> midiInput;
    std::unique_ptr<MidiOutputPort> midiOutput;

    juce::WaitableEvent replyEvent;
    juce::CriticalSection replyLock;
    std::unique_ptr<kvt::KestrelRxSysexMsg> pendingReply;
    // A message was handed over since the last waitForReply; asked where the
    // messages come on the waiting thread, during the send or in receive.
    bool messageHandedOver = false;

    KestrelHeader normalHeader;
    KestrelHeader updateHeader;

    juce::String deviceName;
    juce::String firmwareVersion;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
    bool waitingForUpdate = false;

    int inputIndex = -1;
    int outputIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiTargetDevice)
};
