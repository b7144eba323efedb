#include "device/AlsaSequencerInputPort.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cmath>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Long enough for any message but SysEx, which does not go through the decoder.
constexpr long decodeBufferBytes = 16;
} // namespace

std::unique_ptr<AlsaSequencerInputPort> AlsaSequencerInputPort::open (const juce::String& juceIdentifier,
                                                                      juce::MidiInputCallback& callback,
                                                                      juce::String& error)
{
    const auto source = AlsaPortIdentifier::parse (juceIdentifier);

    if (!source)
    {
        error = "not a sequencer port identifier: \"" + juceIdentifier + "\"";
        return nullptr;
    }

    snd_seq_t* sequencer = nullptr;

    if (const auto result = snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
        result < 0)
    {
        error = juce::String ("cannot open the ALSA sequencer: ") + snd_strerror (result);
        return nullptr;
    }

    snd_seq_set_client_name (sequencer, "Tarnfield");
    // A kernel that refuses the larger pool still delivers with the default one.
    snd_seq_set_client_pool_input (sequencer, inputPoolEvents);

    // Without SUBS_WRITE nobody else can subscribe to the port, and port lists
    // (JUCE's among them) leave it out: an open input never shifts the indexes
    // of the outputs. The client may still connect it itself.
    const auto port =
        snd_seq_create_simple_port (sequencer, "Tarnfield in", SND_SEQ_PORT_CAP_WRITE,
                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    int result = port;

    if (result >= 0)
        result = snd_seq_connect_from (sequencer, port, source->client, source->port);

    snd_midi_event_t* decoder = nullptr;

    if (result >= 0)
        result = snd_midi_event_new (decodeBufferBytes, &decoder);

    if (result < 0)
    {
        error = "cannot connect from sequencer port " + juce::String (source->client) + ":" +
                juce::String (source->port) + ": " + snd_strerror (result);
        snd_seq_close (sequencer);
        return nullptr;
    }

    snd_midi_event_no_status (decoder, 1);
    return std::unique_ptr<AlsaSequencerInputPort> (
        new AlsaSequencerInputPort (sequencer, *source, decoder, callback));
}

AlsaSequencerInputPort::AlsaSequencerInputPort (snd_seq_t* sequencerToUse, AlsaPortIdentifier sourceToUse,
                                                snd_midi_event_t* decoderToUse,
                                                juce::MidiInputCallback& callbackToUse)
    : sequencer (sequencerToUse)
    , source (sourceToUse)
    , decoder (decoderToUse)
    , callback (callbackToUse)
{
    pollDescriptors.resize ((size_t)juce::jmax (0, snd_seq_poll_descriptors_count (sequencer, POLLIN)));
    const auto filled = snd_seq_poll_descriptors (sequencer, pollDescriptors.data(),
                                                  (unsigned int)pollDescriptors.size(), POLLIN);
    pollDescriptors.resize ((size_t)juce::jmax (0, filled));
}

AlsaSequencerInputPort::~AlsaSequencerInputPort()
{
    snd_midi_event_free (decoder);
    snd_seq_close (sequencer);
}

void AlsaSequencerInputPort::start()
{
    snd_seq_drop_input (sequencer);
    reassembler.reset();
}

void AlsaSequencerInputPort::receive (int timeoutMs)
{
    const auto deadline = nowMs() + timeoutMs;

    for (;;)
    {
        if (handOverArrivedMessages() > 0)
            return;

        const auto remainingMs = deadline - nowMs();

        if (remainingMs <= 0.0)
            return;

        waitForInput ((int)std::ceil (remainingMs));
    }
}

void AlsaSequencerInputPort::waitForInput (int timeoutMs)
{
    for (auto& descriptor : pollDescriptors)
        descriptor.revents = 0;

    // An interrupted wait just ends early; receive looks at the clock again.
    poll (pollDescriptors.data(), (nfds_t)pollDescriptors.size(), timeoutMs);
}

int AlsaSequencerInputPort::handOverArrivedMessages()
{
    int handedOver = 0;

    for (;;)
    {
        snd_seq_event_t* event = nullptr;
        const auto result = snd_seq_event_input (sequencer, &event);

        // The kernel's queue for the client overflowed and events were lost:
        // a message in progress has a hole in it.
        if (result == -ENOSPC)
        {
            reassembler.reset();
            continue;
        }

        if (result < 0 || event == nullptr)
            return handedOver;

        handedOver += handOverEvent (*event);

        // Nothing more in hand: once something was handed over, the waiting
        // thread is not kept from it by another look into the kernel.
        if (result == 0 && handedOver > 0)
            return handedOver;
    }
}

int AlsaSequencerInputPort::handOverEvent (const snd_seq_event_t& event)
{
    if (event.source.client != source.client || event.source.port != source.port)
        return 0;

    const auto time = juce::Time::getMillisecondCounter() * 0.001;

    if (event.type == SND_SEQ_EVENT_SYSEX)
    {
        int handedOver = 0;
        reassembler.add (static_cast<const juce::uint8*> (event.data.ext.ptr), event.data.ext.len,
                         [&] (const juce::uint8* bytes, size_t size)
                         {
                             callback.handleIncomingMidiMessage (nullptr,
                                                                 juce::MidiMessage (bytes, (int)size, time));
                             ++handedOver;
                         });
        return handedOver;
    }

    juce::uint8 bytes[decodeBufferBytes];
    const auto size = snd_midi_event_decode (decoder, bytes, decodeBufferBytes, &event);

    // Events that are not MIDI (port announcements and the like) decode to nothing.
    if (size <= 0)
        return 0;

    callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes, (int)size, time));
    return 1;
}
