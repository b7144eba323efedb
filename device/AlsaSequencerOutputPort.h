#pragma once

#include "device/AlsaSequencerConnection.h"
#include "device/MidiOutputPort.h"
#include "device/OutputPacer.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

// An output to one ALSA sequencer port, through a sequencer client of its own
// (Linux only).
//
// JUCE hands a whole SysEx message to the sequencer as one event; the kernel's
// bridge from sequencer to a port's raw MIDI buffer (4 KiB by default) then
// cuts a longer one short (snd-seq-midi, "MIDI output buffer overrun") or loses
// what the reader has not taken yet (snd-virmidi), and the device sees a
// truncated message. Here SysEx goes as consecutive events of at most
// maxSysexEventBytes, paced so that the receiving buffer never has to hold
// more than half of its default size: the sequencer tells the sender nothing of
// how full it is, but a reply from the device says that it has read
// everything (receiverHasCaughtUp). The bytes on the wire are those of the
// message.
class AlsaSequencerOutputPort final : public MidiOutputPort
{
public:
    static constexpr size_t maxSysexEventBytes = 256;
    static constexpr size_t burstBytes = 2048;
    static constexpr double bytesPerSecond = 64.0 * 1024.0;

    // Connects to the port JUCE identifies as "<client>-<port>". Returns nullptr,
    // with the reason in `error`, when the identifier is not of that form or the
    // sequencer refuses the client or the connection.
    static std::unique_ptr<AlsaSequencerOutputPort> open (const juce::String& juceIdentifier,
                                                          juce::String& error);

    // Disconnects and closes the client; what was sent has been handed over.
    ~AlsaSequencerOutputPort() override;

    // Sends the message whole, in order with earlier ones; may be called from
    // any thread. Returns once the last piece has been handed to the kernel,
    // which for a long SysEx message takes about its length at bytesPerSecond.
    void sendMessageNow (const juce::MidiMessage& message) override;

    // Lets the next burstBytes go at once.
    void receiverHasCaughtUp() override;

private:
    explicit AlsaSequencerOutputPort (AlsaSequencerConnection connection);

    void sendSysex (const juce::uint8* data, size_t size);
    void sendShortMessage (const juce::uint8* data, size_t size);
    void waitForRoom (size_t bytes);

    AlsaSequencerConnection connection;
    OutputPacer pacer{burstBytes, bytesPerSecond};
    std::mutex sendLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaSequencerOutputPort)
};
