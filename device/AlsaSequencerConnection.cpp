/*
 * Opens an ALSA sequencer client with a single port of its own, connects that port to or from a
 * peer port parsed from JUCE's identifier, and attaches a MIDI event codec for short messages.
 * open runs its steps in a fixed order: parse, open, name, input pool, port, connect, codec. Each
 * step runs only if the earlier ones succeeded. Any failure after the client exists goes through
 * close, which frees only the handles that were set.
 */
#include "device/AlsaSequencerConnection.h"

#include <alsa/asoundlib.h>

namespace
{
// Long enough for any message but SysEx, which does not go through the codec.
constexpr long codecBufferBytes = 16;
} // namespace

std::optional<AlsaSequencerConnection> AlsaSequencerConnection::open (const juce::String& juceIdentifier,
                                                                      Direction direction,
                                                                      int inputPoolEvents,
                                                                      juce::String& error)
{
    const auto peer = AlsaPortIdentifier::parse (juceIdentifier);

    if (!peer)
    {
        error = "not a sequencer port identifier: \"" + juceIdentifier + "\"";
        return std::nullopt;
    }

    const bool output = direction == Direction::toPeer;
    AlsaSequencerConnection connection;
    connection.peer = *peer;

    // An input client opens non-blocking, so reading an empty queue returns at once; the output
    // client opens blocking (mode 0).
    if (const auto result =
            snd_seq_open (&connection.sequencer, "default", output ? SND_SEQ_OPEN_OUTPUT : SND_SEQ_OPEN_INPUT,
                          output ? 0 : SND_SEQ_NONBLOCK);
        result < 0)
    {
        error = juce::String ("cannot open the ALSA sequencer: ") + snd_strerror (result);
        return std::nullopt;
    }

    snd_seq_set_client_name (connection.sequencer, "Tarnfield");

    // The result is not checked, so a pool size the kernel refuses leaves its default in place.
    if (!output)
        snd_seq_set_client_pool_input (connection.sequencer, inputPoolEvents);

    // The capability without SUBS_READ or SUBS_WRITE is what keeps the port
    // out of everybody's lists; the client may still connect it itself.
    connection.port =
        snd_seq_create_simple_port (connection.sequencer, output ? "Tarnfield out" : "Tarnfield in",
                                    output ? SND_SEQ_PORT_CAP_READ : SND_SEQ_PORT_CAP_WRITE,
                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    // A negative port number is an error code. Each later step runs only while result stays
    // non-negative, so the first failure's code is the one reported.
    int result = connection.port;

    if (result >= 0)
        result = output
                     ? snd_seq_connect_to (connection.sequencer, connection.port, peer->client, peer->port)
                     : snd_seq_connect_from (connection.sequencer, connection.port, peer->client, peer->port);

    if (result >= 0)
        result = snd_midi_event_new (codecBufferBytes, &connection.codec);

    // This one text covers port creation, connection and codec creation, all reporting through the
    // same result.
    if (result < 0)
    {
        error = juce::String ("cannot connect ") + (output ? "to" : "from") + " sequencer port " +
                juce::String (peer->client) + ":" + juce::String (peer->port) + ": " + snd_strerror (result);
        // Frees whichever of client and codec were created; the port goes away with its client.
        connection.close();
        return std::nullopt;
    }

    // Turns off running status in the codec, so each decoded message carries its own status byte.
    snd_midi_event_no_status (connection.codec, 1);
    return connection;
}

void AlsaSequencerConnection::close()
{
    // The null checks and the clearing below make a second close do nothing.
    if (codec != nullptr)
        snd_midi_event_free (codec);

    if (sequencer != nullptr)
        snd_seq_close (sequencer);

    codec = nullptr;
    sequencer = nullptr;
}
