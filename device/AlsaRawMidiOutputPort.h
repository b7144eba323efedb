#pragma once

#include "device/MidiOutputPort.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <poll.h>

struct _snd_rawmidi;

// An output straight to the raw MIDI device behind a sequencer port of a
// hardware MIDI card (Linux only).
//
// Through the sequencer, a SysEx message meets the card's 4 KiB raw MIDI
// buffer without flow control: the kernel's bridge drops what does not fit
// ("MIDI output buffer overrun"), and a device that drains slower than the
// sequencer output's pacing (a DIN device behind a USB MIDI interface, 3,125
// bytes a second) loses part of a long block. Written to the raw device, the
// bytes wait in the program until the card has room for them, at whatever
// speed the device reads. A device that takes nothing for stallLimitMs has
// stopped reading: the rest of the message is not sent, and its missing
// reply tells the caller.
class AlsaRawMidiOutputPort final : public MidiOutputPort
{
public:
    static constexpr int stallLimitMs = 10000;

    // The raw MIDI device, as "hw:CARD,DEVICE,SUBDEVICE", behind the sequencer
    // port JUCE identifies as "<client>-<port>", when that port is a hardware
    // port of a card's own sequencer client. Nothing for any other port:
    // software clients, virtual MIDI cards and "Midi Through" exist only in the
    // sequencer.
    static std::optional<juce::String> findDeviceBehind (const juce::String& juceIdentifier);

    // Opens the raw device's output. Returns nullptr, with the reason in
    // `error`, when it cannot be opened (another program has it, say).
    static std::unique_ptr<AlsaRawMidiOutputPort> open (const juce::String& deviceName, juce::String& error);

    // Closes the device; what was written has been handed to the card.
    ~AlsaRawMidiOutputPort() override;

    // Writes the whole message, in order with earlier ones; may be called from
    // any thread. Returns once the last byte is in the card's buffer, which
    // for a message longer than the buffer takes as long as the device needs
    // to read the rest.
    void sendMessageNow (const juce::MidiMessage& message) override;

private:
    explicit AlsaRawMidiOutputPort (_snd_rawmidi* output);

    void waitForRoom (int timeoutMs);

    _snd_rawmidi* const output;
    std::vector<pollfd> pollDescriptors;
    std::mutex sendLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaRawMidiOutputPort)
};
