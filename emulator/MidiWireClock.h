#pragma once

#include <juce_core/juce_core.h>

#include <chrono>

// The timing of a serial MIDI link: a message occupies the wire for its length
// at the link's byte rate, after the messages sent before it. Not thread-safe;
// the cable that owns it guards it.
class MidiWireClock
{
public:
    using Clock = std::chrono::steady_clock;

    MidiWireClock() = default;

    // Limits the link to `bytesPerSecond`; 0 or less means no limit (the default).
    void setBytesPerSecond (int bytesPerSecond);

    // Books the wire for a message of `numBytes` sent now and returns when its
    // last byte arrives: now when there is no limit.
    Clock::time_point scheduleArrival (int numBytes);

    // Returns once `time` has passed. std::this_thread::sleep_until alone may
    // return early where the system sleeps in whole milliseconds (Windows):
    // libstdc++ sleeps once for the remaining time and does not look again.
    static void sleepUntil (Clock::time_point time);

private:
    int bytesPerSecond = 0;
    Clock::time_point wireFreeAt;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiWireClock)
};
