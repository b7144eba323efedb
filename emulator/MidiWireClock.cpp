/*
 * Keeps one booking time, wireFreeAt, which each scheduled message pushes further out by its
 * transfer time.
 */
#include "emulator/MidiWireClock.h"

#include <algorithm>
#include <thread>

void MidiWireClock::setBytesPerSecond (int newBytesPerSecond)
{
    bytesPerSecond = std::max (0, newBytesPerSecond);
}

MidiWireClock::Clock::time_point MidiWireClock::scheduleArrival (int numBytes)
{
    const auto now = Clock::now();

    if (bytesPerSecond == 0)
        return now;

    // Example: 3 bytes at 3125 bytes per second take 960000 ns. The 64-bit product keeps large
    // messages from overflowing.
    const auto transferTime = std::chrono::nanoseconds ((std::int64_t)numBytes * 1000000000 / bytesPerSecond);
    // A message sent while the wire is busy starts after the previous one ends; on an idle wire it
    // starts now.
    wireFreeAt = std::max (now, wireFreeAt) + transferTime;
    return wireFreeAt;
}

void MidiWireClock::sleepUntil (Clock::time_point time)
{
    while (Clock::now() < time)
        std::this_thread::sleep_until (time);
}
