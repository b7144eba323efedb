#pragma once

// An open MIDI input. Destroying it stops delivery: once the destructor has
// returned, its callback is not running and will not be called again. The
// destructor waits for a running callback, so it must not be called from the
// callback, nor while holding a lock the callback takes.
//
// Messages reach the callback in one of two ways. Most inputs call it on a
// thread of their own as messages arrive. An input that delivers on the
// receiving thread calls it only from receive, on the thread that waits for a
// message: whoever opens such an input must call receive, or gets nothing.
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    // Begins delivering incoming messages to the callback given at opening.
    virtual void start() = 0;

    // True when messages reach the callback only from receive.
    virtual bool deliversOnReceivingThread() const { return false; }

    // For an input that delivers on the receiving thread: waits up to
    // `timeoutMs` for input and hands the complete messages that have arrived
    // to the callback, on the calling thread, before returning. Returns as
    // soon as at least one was handed over, or when the time is up. Messages
    // that arrive later wait for the next call. One thread at a time, not
    // while the input is being destroyed. Does nothing on other inputs.
    virtual void receive (int timeoutMs) { (void)timeoutMs; }
};
