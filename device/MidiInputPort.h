#pragma once

// An open MIDI input. Destroying it stops delivery: once the destructor has
// returned, its callback is not running and will not be called again. The
// destructor waits for a running callback, so it must not be called from the
// callback, nor while holding a lock the callback takes.
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    // Begins delivering incoming messages to the callback given at opening.
    virtual void start() = 0;
};
