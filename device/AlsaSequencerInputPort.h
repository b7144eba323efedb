#pragma once

#include "device/AlsaSequencerConnection.h"
#include "device/MidiInputPort.h"
#include "device/SysexReassembler.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <poll.h>

#include <memory>
#include <vector>

struct snd_seq_event;

// An input from one ALSA sequencer port, through a sequencer client of its own
// (Linux only), read by whoever waits for a message rather than by a thread of
// its own: the reply reaches the waiting thread without a hand-over from
// another one, which on a request/reply link costs more than the read itself.
//
// The sequencer gives a long SysEx message as several events; SysexReassembler
// puts it together again, so the callback gets each complete message once.
// Other MIDI messages are decoded and handed on as well.
class AlsaSequencerInputPort final : public MidiInputPort
{
public:
    // Events the kernel keeps for the client until they are read (its maximum):
    // a long reply that arrives while nobody reads must not lose its middle.
    static constexpr int inputPoolEvents = 2000;

    // Connects from the port JUCE identifies as "<client>-<port>"; messages go
    // to `callback`, which must outlive the port. Returns nullptr, with the
    // reason in `error`, when the identifier is not of that form or the
    // sequencer refuses the client or the connection.
    static std::unique_ptr<AlsaSequencerInputPort>
    open (const juce::String& juceIdentifier, juce::MidiInputCallback& callback, juce::String& error);

    // Disconnects and closes the client. Must not run while receive does.
    ~AlsaSequencerInputPort() override;

    // Drops whatever arrived since opening; later messages are handed over by receive.
    void start() override;

    bool deliversOnReceivingThread() const override { return true; }

    // See MidiInputPort. One thread at a time, once started.
    void receive (int timeoutMs) override;

private:
    AlsaSequencerInputPort (AlsaSequencerConnection connection, juce::MidiInputCallback& callback);

    // Reads what the client has been given; returns how many messages it handed over.
    int handOverArrivedMessages();
    int handOverEvent (const snd_seq_event& event);
    void waitForInput (int timeoutMs);

    AlsaSequencerConnection connection;
    juce::MidiInputCallback& callback;
    std::vector<pollfd> pollDescriptors;
    SysexReassembler reassembler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaSequencerInputPort)
};
