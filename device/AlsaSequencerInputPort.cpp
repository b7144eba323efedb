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

// Long enough for any message but SysEx, which does not go through the codec.
constexpr long decodeBufferBytes = 16;
} // namespace

std::unique_ptr<AlsaSequencerInputPort> AlsaSequencerInputPort::open (const juce::String& juceIdentifier,
                                                                      juce::MidiInputCallback& callback,
                                                                      juce::String& error)
{
    auto connection = AlsaSequencerConnection::open (
        juceIdentifier, AlsaSequencerConnection::Direction::fromPeer, inputPoolEvents, error);

    if (!connection)
        return nullptr;

    return std::unique_ptr<AlsaSequencerInputPort> (new AlsaSequencerInputPort (*connection, callback));
}

AlsaSequencerInputPort::AlsaSequencerInputPort (AlsaSequencerConnection connectionToUse,
                                                juce::MidiInputCallback& callbackToUse)
    : connection (connectionToUse)
    , callback (callbackToUse)
{
    pollDescriptors.resize (
        (size_t)juce::jmax (0, snd_seq_poll_descriptors_count (connection.sequencer, POLLIN)));
    const auto filled = snd_seq_poll_descriptors (connection.sequencer, pollDescriptors.data(),
                                                  (unsigned int)pollDescriptors.size(), POLLIN);
    pollDescriptors.resize ((size_t)juce::jmax (0, filled));
}

AlsaSequencerInputPort::~AlsaSequencerInputPort()
{
    connection.close();
}

void AlsaSequencerInputPort::start()
{
    snd_seq_drop_input (connection.sequencer);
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
        const auto result = snd_seq_event_input (connection.sequencer, &event);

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
    if (event.source.client != connection.peer.client || event.source.port != connection.peer.port)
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
    const auto size = snd_midi_event_decode (connection.codec, bytes, decodeBufferBytes, &event);

    // Events that are not MIDI (port announcements and the like) decode to nothing.
    if (size <= 0)
        return 0;

    callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes, (int)size, time));
    return 1;
}
