#pragma once

#include "device/AlsaPortIdentifier.h"

#include <juce_core/juce_core.h>

#include <optional>

struct _snd_seq;
struct snd_midi_event;

// A sequencer client of a port's own (Linux only): one port of its own,
// connected to or from the port JUCE identifies, and a codec for the short
// messages that go through it. The client is named "Tarnfield"; its port
// cannot be subscribed to by anybody else, so port lists (JUCE's among them)
// leave it out, as they leave out JUCE's own: an open port never shifts the
// indexes of the others.
//
// Plain handles: whoever opens one closes it with close().
struct AlsaSequencerConnection
{
    enum class Direction
    {
        // Events go from the client's port to the peer (an output).
        toPeer,
        // Events come from the peer to the client's port (an input).
        fromPeer
    };

    _snd_seq* sequencer = nullptr;
    int port = -1;
    AlsaPortIdentifier peer;
    snd_midi_event* codec = nullptr;

    // Opens the client and connects it. An input's client is non-blocking and
    // asks the kernel for a pool of inputPoolEvents (a kernel that refuses
    // keeps its default). Returns nothing, with the reason in `error`, when the
    // identifier is not of JUCE's form or the sequencer refuses the client or
    // the connection.
    static std::optional<AlsaSequencerConnection>
    open (const juce::String& juceIdentifier, Direction direction, int inputPoolEvents, juce::String& error);

    void close();
};
