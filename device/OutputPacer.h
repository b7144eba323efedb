#pragma once

#include <cstddef>

// Keeps a MIDI output from sending faster than the receiving end can take
// bytes in when nothing tells the sender how full the receiver is: the ALSA
// sequencer hands an event to a port's raw MIDI buffer at once and drops what
// does not fit. A burst of up to `burstBytes` goes at once; beyond it, bytes
// are allowed at `bytesPerSecond`, and the allowance grows back at that rate
// while the output is idle, up to the burst again.
class OutputPacer
{
public:
    OutputPacer (size_t burstBytes, double bytesPerSecond);

    // How long to wait, from `nowMs`, before `bytes` may be sent; 0 when they
    // may go now. A send larger than the burst waits until the allowance is full.
    double waitBeforeSendingMs (size_t bytes, double nowMs) const;

    // Records that `bytes` were sent at `nowMs`.
    void sent (size_t bytes, double nowMs);

    // The receiver has taken in everything sent: the whole burst is allowed again.
    void restoreFullAllowance();

private:
    double allowanceAt (double nowMs) const;

    const double burst;
    const double bytesPerMs;
    double allowance;
    double lastUpdateMs = 0.0;
    bool started = false;
};
