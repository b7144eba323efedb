#include "device/AlsaSequencerOutputPort.h"

#include "device/AlsaPortIdentifier.h"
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
    const auto destination = AlsaPortIdentifier::parse (juceIdentifier);

    if (!destination)
    {
        error = "not a sequencer port identifier: \"" + juceIdentifier + "\"";
        return nullptr;
    }

    snd_seq_t* sequencer = nullptr;

    if (const auto result = snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_OUTPUT, 0); result < 0)
    {
        error = juce::String ("cannot open the ALSA sequencer: ") + snd_strerror (result);
        return nullptr;
    }

    snd_seq_set_client_name (sequencer, "Tarnfield");
    snd_midi_event_t* encoder = nullptr;
    // Without SUBS_READ nobody else can subscribe to the port, and port lists
    // (JUCE's among them) leave it out, as they leave out JUCE's own: an open
    // output never shifts the indexes of the inputs.
    const auto port =
        snd_seq_create_simple_port (sequencer, "Tarnfield out", SND_SEQ_PORT_CAP_READ,
                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    int result = port;

    if (result >= 0)
        result = snd_seq_connect_to (sequencer, port, destination->client, destination->port);

    // Big enough for every short message; SysEx does not go through it.
    if (result >= 0)
        result = snd_midi_event_new (16, &encoder);

    if (result < 0)
    {
        error = "cannot connect to sequencer port " + juce::String (destination->client) + ":" +
                juce::String (destination->port) + ": " + snd_strerror (result);
        snd_seq_close (sequencer);
        return nullptr;
    }

    snd_midi_event_no_status (encoder, 1);
    return std::unique_ptr<AlsaSequencerOutputPort> (new AlsaSequencerOutputPort (sequencer, port, encoder));
}

AlsaSequencerOutputPort::AlsaSequencerOutputPort (snd_seq_t* sequencerToUse, int portToUse,
                                                  snd_midi_event_t* encoderToUse)
    : sequencer (sequencerToUse)
    , port (portToUse)
    , encoder (encoderToUse)
{
}

AlsaSequencerOutputPort::~AlsaSequencerOutputPort()
{
    snd_midi_event_free (encoder);
    snd_seq_close (sequencer);
}

void AlsaSequencerOutputPort::sendMessageNow (const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (sendLock);
    const auto* data = message.getRawData();
    const auto size = (size_t)message.getRawDataSize();

    if (size == 0)
        return;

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
    for (auto waitMs = pacer.waitBeforeSendingMs (bytes, nowMs()); waitMs > 0.0;
         waitMs = pacer.waitBeforeSendingMs (bytes, nowMs()))
        juce::Thread::sleep (juce::jmax (1, juce::roundToInt (waitMs)));

    pacer.sent (bytes, nowMs());
}

void AlsaSequencerOutputPort::sendSysex (const juce::uint8* data, size_t size)
{
    for (const auto& piece : SysexPieces::split (size, maxSysexEventBytes))
    {
        waitForRoom (piece.length);

        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        snd_seq_ev_set_source (&event, port);
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);
        snd_seq_ev_set_sysex (&event, (unsigned int)piece.length,
                              const_cast<juce::uint8*> (data + piece.offset));

        // A refused piece would leave the device a message with a hole in it:
        // stop there, and the device's missing reply tells the caller.
        if (snd_seq_event_output_direct (sequencer, &event) < 0)
            return;
    }
}

void AlsaSequencerOutputPort::sendShortMessage (const juce::uint8* data, size_t size)
{
    waitForRoom (size);
    snd_midi_event_reset_encode (encoder);

    while (size > 0)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        const auto used = snd_midi_event_encode (encoder, data, (long)size, &event);

        if (used <= 0)
            return;

        data += used;
        size -= (size_t)used;

        if (event.type == SND_SEQ_EVENT_NONE)
            continue;

        snd_seq_ev_set_source (&event, port);
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);

        if (snd_seq_event_output_direct (sequencer, &event) < 0)
            return;
    }
}
