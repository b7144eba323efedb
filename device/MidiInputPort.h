#pragma once

// An open MIDI input. Destroying it stops delivery: once the destructor has
// returned, its callback is not running and will not be called again.
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    // Begins delivering incoming messages to the callback given at opening.
    virtual void start() = 0;
};
