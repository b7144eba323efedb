/*
 * Checks the JUCE-backed port system against JUCE's own device lists: the names stay the same from
 * call to call and match JUCE's counts, an index outside a list opens nothing and reaches no
 * callback, and several threads may list and open at once. Every open uses an index checked or
 * built to be out of range, so the tests never need a real device.
 */
#include "device/JuceMidiPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Counts deliveries so a test can show that nothing arrived; the count is atomic because MIDI may
// be delivered on a thread other than the test's.
class CountingCallback : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override { ++calls; }

    std::atomic<int> calls{0};
};

// These run with or without MIDI hardware: on a machine without it (no
// /dev/snd) JUCE's lists are empty and every index is out of range.
TEST (JuceMidiPortsTest, ListsTheSameNamesOnEveryCall)
{
    JuceMidiPorts ports;

    EXPECT_EQ (ports.getInputNames(), ports.getInputNames());
    EXPECT_EQ (ports.getOutputNames(), ports.getOutputNames());
    // Equal counts with JUCE's lists mean the port system neither drops nor adds entries.
    EXPECT_EQ (ports.getInputNames().size(), juce::MidiInput::getAvailableDevices().size());
    EXPECT_EQ (ports.getOutputNames().size(), juce::MidiOutput::getAvailableDevices().size());
}

TEST (JuceMidiPortsTest, OpeningAnIndexOutsideTheListGivesNothing)
{
    JuceMidiPorts ports;
    CountingCallback callback;
    const int numInputs = ports.getInputNames().size();
    const int numOutputs = ports.getOutputNames().size();

    // -1 and the int extremes are out of range everywhere, while 0 and 1 are out of range only
    // when fewer ports exist, so each open is expected to fail only after that check.
    for (const int index : {-1, 0, 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
    {
        SCOPED_TRACE (index);

        if (!juce::isPositiveAndBelow (index, numInputs))
        {
            EXPECT_EQ (ports.openInput (index, callback), nullptr);
        }

        if (!juce::isPositiveAndBelow (index, numOutputs))
        {
            EXPECT_EQ (ports.openOutput (index), nullptr);
        }
    }

    // A list's size is always the first index past its end, whatever hardware the machine has.
    EXPECT_EQ (ports.openInput (numInputs, callback), nullptr);
    EXPECT_EQ (ports.openOutput (numOutputs), nullptr);
    EXPECT_EQ (callback.calls, 0);
}

// JUCE's ALSA client is one per process and not thread-safe by itself.
TEST (JuceMidiPortsTest, ListingAndOpeningFromSeveralThreadsIsSafe)
{
    std::vector<std::thread> threads;

    // Four threads each build their own JuceMidiPorts and do twenty rounds; the test passes if
    // every thread finishes and joins.
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back (
            []
            {
                JuceMidiPorts ports;
                CountingCallback callback;

                for (int round = 0; round < 20; ++round)
                {
                    ports.getInputNames();
                    ports.getOutputNames();
                    // Opening at size() claims no real port, so only the listing and the range
                    // check run concurrently.
                    ports.openInput (ports.getInputNames().size(), callback);
                    ports.openOutput (ports.getOutputNames().size());
                }
            });
    }

    for (auto& thread : threads)
        thread.join();
}
} // namespace
