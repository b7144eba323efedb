/*
 * Sends MIDI to one sequencer port. sendMessageNow routes SysEx to sendSysex, which cuts it into
 * pieces of at most maxSysexEventBytes, each sent as its own direct event. Other messages go to
 * sendShortMessage, which encodes their bytes through the connection's codec. Both paths pass
 * through waitForRoom, which sleeps until the OutputPacer allows the bytes and then charges them.
 * receiverHasCaughtUp refills the allowance under the same mutex, which also keeps the codec and
 * the pacer to one thread at a time.
 */
#include "device/AlsaSequencerOutputPort.h"

#include "device/SysexPieces.h"

#include <alsa/asoundlib.h>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

std::unique_ptr<AlsaSequencerOutputPort> AlsaSequencerOutputPort::open (const juce::String& juceIdentifier,
                                                                        juce::String& error)
{
    auto connection =
        AlsaSequencerConnection::open (juceIdentifier, AlsaSequencerConnection::Direction::toPeer, 0, error);

    if (!connection)
        return nullptr;

    return std::unique_ptr<AlsaSequencerOutputPort> (new AlsaSequencerOutputPort (*connection));
}

AlsaSequencerOutputPort::AlsaSequencerOutputPort (AlsaSequencerConnection connectionToUse)
    : connection (connectionToUse)
{
}

AlsaSequencerOutputPort::~AlsaSequencerOutputPort()
{
    connection.close();
}

void AlsaSequencerOutputPort::sendMessageNow (const juce::MidiMessage& message)
{
    // The lock is held for the whole message, so the pieces of one SysEx cannot interleave with
    // another thread's message.
    const std::lock_guard<std::mutex> guard (sendLock);
    const auto* data = message.getRawData();
    const auto size = (size_t)message.getRawDataSize();

    if (size == 0)
        return;

    // A raw status of 0xF0 starts a SysEx message.
    if (data[0] == 0xF0)
        sendSysex (data, size);
    else
        sendShortMessage (data, size);
}

void AlsaSequencerOutputPort::receiverHasCaughtUp()
{
    const std::lock_guard<std::mutex> guard (sendLock);
    pacer.restoreFullAllowance();
}

void AlsaSequencerOutputPort::waitForRoom (size_t bytes)
{
    // The pacer is asked again after each sleep because its allowance depends on the time. The
    // sleep is at least 1 ms, so a wait such as 0.3 ms, which rounds to 0, still sleeps instead of
    // spinning.
    for (auto waitMs = pacer.waitBeforeSendingMs (bytes, nowMs()); waitMs > 0.0;
         waitMs = pacer.waitBeforeSendingMs (bytes, nowMs()))
        juce::Thread::sleep (juce::jmax (1, juce::roundToInt (waitMs)));

    // The bytes are charged only once the wait is over, at the time they actually go.
    pacer.sent (bytes, nowMs());
}

void AlsaSequencerOutputPort::sendSysex (const juce::uint8* data, size_t size)
{
    for (const auto& piece : SysexPieces::split (size, maxSysexEventBytes))
    {
        waitForRoom (piece.length);

        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        snd_seq_ev_set_source (&event, connection.port);
        // Addressed to subscribers, which is the connection made in open, and sent directly
        // instead of through a queue.
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);
        // The event points into the message's own bytes for this piece rather than a copy; the
        // ALSA setter takes a non-const pointer.
        snd_seq_ev_set_sysex (&event, (unsigned int)piece.length,
                              const_cast<juce::uint8*> (data + piece.offset));

        // A refused piece would leave the device a message with a hole in it:
        // stop there, and the device's missing reply tells the caller.
        if (snd_seq_event_output_direct (connection.sequencer, &event) < 0)
            return;
    }
}

void AlsaSequencerOutputPort::sendShortMessage (const juce::uint8* data, size_t size)
{
    waitForRoom (size);
    // Clears any partial state left by an earlier message that did not encode completely.
    snd_midi_event_reset_encode (connection.codec);

    while (size > 0)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        const auto used = snd_midi_event_encode (connection.codec, data, (long)size, &event);

        if (used <= 0)
            return;

        data += used;
        size -= (size_t)used;

        // The codec consumed bytes but has no complete event yet.
        if (event.type == SND_SEQ_EVENT_NONE)
            continue;

        snd_seq_ev_set_source (&event, connection.port);
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);

        if (snd_seq_event_output_direct (connection.sequencer, &event) < 0)
            return;
    }
}
