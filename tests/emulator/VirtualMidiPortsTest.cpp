/*
 * Tests VirtualMidiPorts, an in-process set of named cables with a host side opened by index
 * through openInput and openOutput, and a device side made of sources, whose send reaches a
 * started host input, and sinks, whose listener receives what the host output sends. Recording and
 * RecordingCallback capture each message's bytes and delivering thread under a mutex, so a test
 * can compare them after waitUntilIdle has drained pending deliveries. The tests cover list order,
 * one open port per cable, dropping while no host listens, byte-exact passing, delivery off the
 * sender's thread, hot-unplugging, listener replacement, ports that outlive the port system,
 * concurrent use and a bytes-per-second throttle in both directions.
 */
#include "emulator/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;
using namespace std::chrono_literals;

Bytes bytesOf (const juce::MidiMessage& message)
{
    // Copies the raw bytes, so recordings can be compared by content with == instead of keeping
    // MidiMessage objects.
    return Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize());
}

juce::MidiMessage messageOf (const Bytes& bytes)
{
    // Lets a test send raw data as given, including a SysEx without its end byte.
    return juce::MidiMessage (bytes.data(), (int)bytes.size());
}

// Spins until `condition` holds; false after five seconds.
template <typename Condition> bool waitUntil (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;

    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        // Yields rather than sleeps, so the condition is checked again quickly without starving
        // the threads the test started.
        std::this_thread::yield();
    }

    return true;
}

juce::MidiMessage numberedNote (int number)
{
    // number % 128 keeps the note in 0 to 127, so 130 becomes note 2; longer runs repeat notes,
    // but the tests still compare whole sequences in order.
    return juce::MidiMessage::noteOn (1, number % 128, (juce::uint8)100);
}

// What one receiver saw, from whichever thread delivered it.
class Recording
{
public:
    void record (const juce::MidiMessage& message)
    {
        // The lock covers both containers, because deliveries may arrive from any thread while the
        // test reads them.
        const std::lock_guard<std::mutex> guard (lock);
        messages.push_back (bytesOf (message));
        threads.insert (std::this_thread::get_id());
        // Wakes waitForCount so a waiting test re-checks the message count.
        arrived.notify_all();
    }

    std::vector<Bytes> getMessages() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Returns a copy taken under the lock, so the caller can inspect it while deliveries go
        // on.
        return messages;
    }

    std::set<std::thread::id> getThreads() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return threads;
    }

    bool waitForCount (std::size_t count)
    {
        std::unique_lock<std::mutex> guard (lock);
        // The predicate handles spurious wakeups and a count already reached before the wait; the
        // result is false if five seconds pass first.
        return arrived.wait_for (guard, 5s, [&] { return messages.size() >= count; });
    }

private:
    // mutable so the const getters can take the lock.
    mutable std::mutex lock;
    std::condition_variable arrived;
    std::vector<Bytes> messages;
    std::set<std::thread::id> threads;
};

class RecordingCallback : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        // Counts calls that passed a source port; a test expects this to stay 0, since deliveries
        // come without one.
        if (source != nullptr)
            ++callsWithSource;

        recording.record (message);
    }

    Recording recording;
    std::atomic<int> callsWithSource{0};
};

class VirtualMidiPortsTest : public ::testing::Test
{
protected:
    // A device that sends every message it gets straight back, from its listener.
    void plugInEchoDevice (const juce::String& name)
    {
        auto& source = ports.addInput (name);
        // The sink's listener sends each host message straight back through the source of the same
        // name, from the listener's own thread.
        ports.addOutput (name).setListener ([&source] (const juce::MidiMessage& message)
                                            { source.send (message); });
    }

    VirtualMidiPorts ports;
};

TEST_F (VirtualMidiPortsTest, ListsPortsInTheOrderTheyWereAdded)
{
    // Inputs and outputs are added in different orders, so a sorted list, or one order shared by
    // both, would fail the checks.
    for (auto* name : {"Quenby Q-9", "Strella Nova", "Quenby Q-9 MIDI 2"})
        ports.addInput (name);

    for (auto* name : {"Strella Nova", "Quenby Q-9"})
        ports.addOutput (name);

    EXPECT_EQ (ports.getInputNames(),
               juce::StringArray ({"Quenby Q-9", "Strella Nova", "Quenby Q-9 MIDI 2"}));
    EXPECT_EQ (ports.getOutputNames(), juce::StringArray ({"Strella Nova", "Quenby Q-9"}));

    RecordingCallback callback;
    const auto input = ports.openInput (1, callback);
    const auto output = ports.openOutput (0);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);

    // Opening index 1 of the inputs and index 0 of the outputs must leave both lists as they were.
    EXPECT_EQ (ports.getInputNames(), juce::StringArray ({"Quenby Q-9", "Strella Nova", "Quenby Q-9 MIDI 2"}))
        << "opening a port must not reorder the list";
    EXPECT_EQ (ports.getOutputNames(), juce::StringArray ({"Strella Nova", "Quenby Q-9"}));
}

TEST_F (VirtualMidiPortsTest, OpeningAnIndexOutsideTheListGivesNothing)
{
    ports.addInput ("In");
    ports.addOutput ("Out");
    RecordingCallback callback;

    // Only index 0 exists; every value here, including both int extremes, must give nullptr.
    for (const int index : {-1, 1, 2, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (ports.openInput (index, callback), nullptr);
        EXPECT_EQ (ports.openOutput (index), nullptr);
    }

    // A failed open must not count as an open port.
    EXPECT_EQ (ports.getNumOpenInputs(), 0);
    EXPECT_EQ (ports.getNumOpenOutputs(), 0);
}

TEST_F (VirtualMidiPortsTest, ACableIsOpenByOneHostPortAtATime)
{
    ports.addInput ("In");
    ports.addOutput ("Out");
    RecordingCallback callback;

    auto input = ports.openInput (0, callback);
    auto output = ports.openOutput (0);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (ports.getNumOpenInputs(), 1);
    EXPECT_EQ (ports.getNumOpenOutputs(), 1);

    // A cable already held by the host refuses a second open until the first port is destroyed.
    EXPECT_EQ (ports.openInput (0, callback), nullptr);
    EXPECT_EQ (ports.openOutput (0), nullptr);

    input.reset();
    output.reset();
    EXPECT_EQ (ports.getNumOpenInputs(), 0);
    EXPECT_EQ (ports.getNumOpenOutputs(), 0);

    EXPECT_NE (ports.openInput (0, callback), nullptr) << "a closed cable can be opened again";
    EXPECT_NE (ports.openOutput (0), nullptr);
}

TEST_F (VirtualMidiPortsTest, DeliversToTheHostInOrderOnAThreadOfItsOwnWithoutSource)
{
    auto& source = ports.addInput ("In");
    RecordingCallback callback;
    const auto input = ports.openInput (0, callback);
    ASSERT_NE (input, nullptr);
    // Starting the input is what makes the source report a listening host; before that its sends
    // are dropped.
    input->start();
    EXPECT_TRUE (source.isHostListening());

    std::vector<Bytes> sent;

    for (int number = 0; number < 300; ++number)
    {
        source.send (numberedNote (number));
        sent.push_back (bytesOf (numberedNote (number)));
    }

    // waitUntilIdle returns true once every pending delivery has run, so the recording is complete
    // before it is read.
    ASSERT_TRUE (ports.waitUntilIdle());
    EXPECT_EQ (callback.recording.getMessages(), sent);
    // None of the 300 deliveries ran on the test thread, and all ran on a single thread, which
    // keeps them in sending order.
    EXPECT_EQ (callback.recording.getThreads().count (std::this_thread::get_id()), 0u);
    EXPECT_EQ (callback.recording.getThreads().size(), 1u);
    EXPECT_EQ (callback.callsWithSource, 0);
}

TEST_F (VirtualMidiPortsTest, DropsWhatIsSentWhileNoHostInputListens)
{
    auto& source = ports.addInput ("In");
    RecordingCallback callback;

    // No host input is open yet, so this message is dropped.
    source.send (numberedNote (1));

    const auto input = ports.openInput (0, callback);
    ASSERT_NE (input, nullptr);
    EXPECT_TRUE (source.isOpenByHost());
    EXPECT_FALSE (source.isHostListening());
    // Open but not started: still dropped.
    source.send (numberedNote (2));

    input->start();
    source.send (numberedNote (3));

    ASSERT_TRUE (ports.waitUntilIdle());
    EXPECT_EQ (callback.recording.getMessages(), std::vector<Bytes>{bytesOf (numberedNote (3))});
}

TEST_F (VirtualMidiPortsTest, PassesAnyBytesUnchangedBothWays)
{
    Bytes longSysex{0xF0, 0x00, 0x7E, 0x2A};
    // Pads the SysEx to 300 bytes with 0x55 filler before its end byte is appended.
    longSysex.resize (300, 0x55);
    longSysex.push_back (0xF7);

    const std::vector<Bytes> cases{
        {0xF0, 0x7D, 0x7F, 0x01, 0x7F, 0x7F, 0x7F, 0x00, 0xF7},
        {0xF0, 0x7D, 0x7F, 0x01, 0x02}, // SysEx cut short, without F7
        {0xF8},                         // MIDI clock
        {0xFE},                         // active sensing
        {0x90, 0x40, 0x7F},
        longSysex,
    };

    auto& source = ports.addInput ("In");
    auto& sink = ports.addOutput ("Out");
    Recording deviceSide;
    sink.setListener ([&deviceSide] (const juce::MidiMessage& message) { deviceSide.record (message); });

    RecordingCallback hostSide;
    const auto input = ports.openInput (0, hostSide);
    const auto output = ports.openOutput (0);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    input->start();

    // Each case goes both ways, device to host through the source and host to device through the
    // output, and each side must see all cases in order, byte for byte.
    for (const auto& bytes : cases)
    {
        source.send (messageOf (bytes));
        output->sendMessageNow (messageOf (bytes));
    }

    ASSERT_TRUE (ports.waitUntilIdle());
    EXPECT_EQ (hostSide.recording.getMessages(), cases);
    EXPECT_EQ (deviceSide.getMessages(), cases);
}

TEST_F (VirtualMidiPortsTest, ADeviceAnswersFromItsListenerOnItsOwnThread)
{
    plugInEchoDevice ("Echo");
    RecordingCallback host;
    const auto input = ports.openInput (0, host);
    const auto output = ports.openOutput (0);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    input->start();

    std::vector<Bytes> sent;

    for (int number = 0; number < 100; ++number)
    {
        // Each of the 100 notes goes to the sink, whose listener echoes it back to the host input
        // from the listener's thread.
        output->sendMessageNow (numberedNote (number));
        sent.push_back (bytesOf (numberedNote (number)));
    }

    ASSERT_TRUE (ports.waitUntilIdle()) << "replies sent from a listener count until they are delivered";
    EXPECT_EQ (host.recording.getMessages(), sent);
    // Echoed replies reach the host off the test thread.
    EXPECT_EQ (host.recording.getThreads().count (std::this_thread::get_id()), 0u);
}

TEST_F (VirtualMidiPortsTest, SendReturnsWhileTheListenerIsStillBusy)
{
    auto& sink = ports.addOutput ("Out");
    std::promise<void> hostHasSent;
    auto hostHasSentFuture = hostHasSent.get_future().share();
    std::atomic<bool> listenerSawTheHostGoOn{false};

    // The listener waits for the test to set hostHasSent after sendMessageNow returns; if the send
    // waited for the listener, that wait would time out after five seconds and the flag would stay
    // false.
    sink.setListener (
        [&] (const juce::MidiMessage&)
        { listenerSawTheHostGoOn = hostHasSentFuture.wait_for (5s) == std::future_status::ready; });

    const auto output = ports.openOutput (0);
    ASSERT_NE (output, nullptr);
    output->sendMessageNow (numberedNote (1));
    hostHasSent.set_value();

    ASSERT_TRUE (ports.waitUntilIdle());
    EXPECT_TRUE (listenerSawTheHostGoOn);
}

TEST_F (VirtualMidiPortsTest, WaitingUntilIdleCoversARepliesChain)
{
    auto& source = ports.addInput ("Slow");
    ports.addOutput ("Slow").setListener (
        [&source] (const juce::MidiMessage& message)
        {
            // Each reply comes 20 ms after its message, so with 3 messages replies are still being
            // produced after the host's sends have returned, and waitUntilIdle must count the
            // listener runs and the replies they queue.
            std::this_thread::sleep_for (20ms);
            source.send (message);
        });

    RecordingCallback host;
    const auto input = ports.openInput (0, host);
    const auto output = ports.openOutput (0);
    input->start();

    for (int number = 0; number < 3; ++number)
        output->sendMessageNow (numberedNote (number));

    ASSERT_TRUE (ports.waitUntilIdle());
    EXPECT_EQ (host.recording.getMessages().size(), 3u);
}

TEST_F (VirtualMidiPortsTest, WaitingUntilIdleGivesUpWhileADeliveryHangs)
{
    auto& sink = ports.addOutput ("Stuck");
    std::promise<void> release;
    auto released = release.get_future().share();
    // The listener blocks until the test releases it, holding a delivery open.
    sink.setListener ([released] (const juce::MidiMessage&) { released.wait(); });

    const auto output = ports.openOutput (0);
    output->sendMessageNow (numberedNote (1));

    // With the short limit given here, waitUntilIdle gives up and returns false while the listener
    // is stuck; once released, the default wait succeeds.
    EXPECT_FALSE (ports.waitUntilIdle (50));
    release.set_value();
    EXPECT_TRUE (ports.waitUntilIdle());
}

TEST_F (VirtualMidiPortsTest, RemovingACableShiftsTheListAndSilencesItsOpenPorts)
{
    ports.addInput ("A");
    auto& sourceB = ports.addInput ("B");
    auto& sourceC = ports.addInput ("C");
    ports.addOutput ("A");
    auto& sinkB = ports.addOutput ("B");
    ports.addOutput ("C");

    Recording deviceB;
    sinkB.setListener ([&deviceB] (const juce::MidiMessage& message) { deviceB.record (message); });

    RecordingCallback hostB;
    auto inB = ports.openInput (1, hostB);
    auto outB = ports.openOutput (1);
    ASSERT_NE (inB, nullptr);
    ASSERT_NE (outB, nullptr);
    inB->start();

    // Remove returns true only when a cable of that name is present, so a second removal of B and
    // an unknown name both give false.
    EXPECT_TRUE (ports.removeInput ("B"));
    EXPECT_TRUE (ports.removeOutput ("B"));
    EXPECT_FALSE (ports.removeInput ("B"));
    EXPECT_FALSE (ports.removeOutput ("Nowhere"));

    // The remaining cables shift down: C moves from index 2 to index 1, which the later openInput
    // (1) relies on.
    EXPECT_EQ (ports.getInputNames(), juce::StringArray ({"A", "C"}));
    EXPECT_EQ (ports.getOutputNames(), juce::StringArray ({"A", "C"}));
    EXPECT_EQ (ports.getNumOpenInputs(), 1) << "the host still holds its ports";
    EXPECT_EQ (ports.getNumOpenOutputs(), 1);
    EXPECT_FALSE (sourceB.isHostListening());

    // Nothing through B's old ports may arrive anywhere: not the source's send, not the host
    // output's send, and a second start does not revive the input.
    sourceB.send (numberedNote (1));
    outB->sendMessageNow (numberedNote (2));
    inB->start();

    RecordingCallback hostC;
    // Index 1 now names C, and the host's old B input, still counted as open, does not block
    // opening C.
    const auto inC = ports.openInput (1, hostC);
    ASSERT_NE (inC, nullptr);
    inC->start();
    sourceC.send (numberedNote (3));

    // Plugged in again, B is a new cable at the end; the old port stays dead.
    auto& replugged = ports.addInput ("B");
    EXPECT_EQ (ports.getInputNames(), juce::StringArray ({"A", "C", "B"}));
    // The new B has no open host input, so this send is dropped and does not reach hostB.
    replugged.send (numberedNote (4));

    ASSERT_TRUE (ports.waitUntilIdle());
    EXPECT_TRUE (hostB.recording.getMessages().empty());
    EXPECT_TRUE (deviceB.getMessages().empty());
    EXPECT_EQ (hostC.recording.getMessages(), std::vector<Bytes>{bytesOf (numberedNote (3))});

    // Destroying the dead ports leaves only inC counted: one open input, no open outputs.
    inB.reset();
    outB.reset();
    EXPECT_EQ (ports.getNumOpenInputs(), 1);
    EXPECT_EQ (ports.getNumOpenOutputs(), 0);
}

TEST_F (VirtualMidiPortsTest, RemovingByANameTwiceInTheListTakesTheFirst)
{
    auto& first = ports.addInput ("Twin");
    ports.addInput ("Other");
    // Two cables share a name; the host opens the second one, at index 2.
    auto& second = ports.addInput ("Twin");

    RecordingCallback host;
    const auto input = ports.openInput (2, host);
    ASSERT_NE (input, nullptr);
    input->start();

    // Removes only the first Twin, so the host's port on the second keeps listening.
    EXPECT_TRUE (ports.removeInput ("Twin"));
    EXPECT_EQ (ports.getInputNames(), juce::StringArray ({"Other", "Twin"}));
    EXPECT_FALSE (first.isOpenByHost());
    EXPECT_TRUE (second.isHostListening());
}

TEST_F (VirtualMidiPortsTest, RemovingACableDropsWhatItsPortHadQueued)
{
    struct BlockingCallback : juce::MidiInputCallback
    {
        std::promise<void> entered;
        std::shared_future<void> released;
        std::atomic<int> calls{0};

        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            // The first call signals that it started and blocks until released; later calls only
            // count.
            if (++calls == 1)
            {
                entered.set_value();
                released.wait();
            }
        }
    } blocking;

    std::promise<void> release;
    blocking.released = release.get_future().share();
    auto entered = blocking.entered.get_future();

    auto& source = ports.addInput ("In");
    const auto input = ports.openInput (0, blocking);
    input->start();

    for (int number = 0; number < 10; ++number)
        source.send (numberedNote (number));

    // Waits until the first delivery is running, so the other nine are still pending when the
    // cable is removed.
    entered.wait();
    ports.removeInput ("In");
    release.set_value();

    ASSERT_TRUE (ports.waitUntilIdle());
    EXPECT_EQ (blocking.calls, 1) << "only the delivery already running when the cable went may finish";
}

// Counts every call still running, or begun, once its port was destroyed.
class ClosingAwareCallback : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
    {
        ++calls;
        // The 50 microsecond sleep widens the window in which a destroyed port could still be
        // inside this call; the flag is checked after it.
        std::this_thread::sleep_for (std::chrono::microseconds (50));

        if (portDestroyed)
            ++lateCalls;
    }

    std::atomic<bool> portDestroyed{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> calls{0};
};

TEST_F (VirtualMidiPortsTest, ADestroyedInputNeverCallsBackWhileMessagesKeepFlowing)
{
    auto& source = ports.addInput ("Flood");
    std::atomic<bool> stopSending{false};
    // Floods the cable with single-byte messages, with no pause, through all 100 rounds.
    std::thread device (
        [&]
        {
            while (!stopSending)
            {
                source.send (juce::MidiMessage (0xF8, 0.0));
                std::this_thread::yield();
            }
        });

    std::vector<std::unique_ptr<ClosingAwareCallback>> callbacks;

    for (int round = 0; round < 100; ++round)
    {
        // Callbacks are kept until the end, so a late call into an earlier round's callback
        // reaches a live object and is counted.
        callbacks.push_back (std::make_unique<ClosingAwareCallback>());
        auto& callback = *callbacks.back();
        auto input = ports.openInput (0, callback);
        ASSERT_NE (input, nullptr);
        input->start();

        // Waits for three deliveries, so the port is destroyed while messages are flowing.
        ASSERT_TRUE (waitUntil ([&] { return callback.calls >= 3; }));

        input.reset();
        // The flag is set only after reset returns, so any late call means a delivery was still
        // running after the port was destroyed, or a new one started.
        callback.portDestroyed = true;
    }

    stopSending = true;
    device.join();
    ASSERT_TRUE (ports.waitUntilIdle());

    for (const auto& callback : callbacks)
        EXPECT_EQ (callback->lateCalls, 0);
}

TEST_F (VirtualMidiPortsTest, ReplacingTheListenerWaitsForItsRunningCall)
{
    auto& sink = ports.addOutput ("Out");
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<int> oldCalls{0}, newCalls{0};

    sink.setListener (
        [&] (const juce::MidiMessage&)
        {
            if (++oldCalls == 1)
            {
                entered.set_value();
                released.wait();
            }
        });

    const auto output = ports.openOutput (0);
    output->sendMessageNow (numberedNote (1));
    // Waits until the old listener is inside its blocked first call.
    entered.get_future().wait();

    std::atomic<bool> replaced{false};
    // Replaces the listener from another thread while the old one is still running.
    std::thread replacer (
        [&]
        {
            sink.setListener ([&] (const juce::MidiMessage&) { ++newCalls; });
            replaced = true;
        });

    std::this_thread::sleep_for (50ms);
    // After 50 ms the replacement must still be blocked, waiting for the old listener's call.
    EXPECT_FALSE (replaced) << "returned while the old listener was still running";

    release.set_value();
    replacer.join();
    // Sent after the replacement, this message may reach only the new listener.
    output->sendMessageNow (numberedNote (2));

    ASSERT_TRUE (ports.waitUntilIdle());
    EXPECT_EQ (oldCalls, 1);
    EXPECT_EQ (newCalls, 1);
}

TEST_F (VirtualMidiPortsTest, AListenerMayClearItselfWhileRunning)
{
    auto& sink = ports.addOutput ("Out");
    std::atomic<int> calls{0};
    sink.setListener (
        [&] (const juce::MidiMessage&)
        {
            ++calls;
            // The listener clears itself from inside its own call, so waiting for running calls
            // must not include this one, or the test would hang; the second message then finds no
            // listener.
            sink.setListener (nullptr);
        });

    const auto output = ports.openOutput (0);
    output->sendMessageNow (numberedNote (1));
    output->sendMessageNow (numberedNote (2));

    ASSERT_TRUE (ports.waitUntilIdle());
    EXPECT_EQ (calls, 1);
}

TEST (VirtualMidiPortsLifetimeTest, PortsOutliveTheirPortSystemSafely)
{
    // Held in a unique_ptr, so the port system can be destroyed while the source, sink and host
    // ports remain in use.
    auto ports = std::make_unique<VirtualMidiPorts>();
    auto& source = ports->addInput ("In");
    auto& sink = ports->addOutput ("Out");

    std::atomic<bool> portsGone{false};
    std::atomic<int> lateListenerCalls{0};
    sink.setListener (
        [&] (const juce::MidiMessage&)
        {
            if (portsGone)
                ++lateListenerCalls;
        });

    RecordingCallback host;
    auto input = ports->openInput (0, host);
    auto output = ports->openOutput (0);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    input->start();
    source.send (numberedNote (1));

    std::atomic<bool> stopSending{false};
    std::thread sender (
        [&]
        {
            // Keeps sending through the output before, during and after the port system is
            // destroyed.
            while (!stopSending)
                output->sendMessageNow (numberedNote (2));
        });

    ports.reset();
    portsGone = true;
    stopSending = true;
    sender.join();

    // With the port system gone, sending, starting and destroying the ports must still be
    // callable, and the listener must not run again.
    output->sendMessageNow (numberedNote (3));
    input->start();
    input.reset();
    output.reset();
    EXPECT_EQ (lateListenerCalls, 0);
}

TEST_F (VirtualMidiPortsTest, PluggingOpeningAndSendingFromManyThreadsIsSafe)
{
    plugInEchoDevice ("Steady");
    std::atomic<bool> stop{false};

    // Adds and removes three rotating names, sending through each new source at once, while the
    // scanner opens and sends by index.
    std::thread plugger (
        [&]
        {
            for (int round = 0; round < 50; ++round)
            {
                const juce::String name ("Hotplug " + juce::String (round % 3));
                ports.addInput (name).send (numberedNote (round));
                ports.addOutput (name);
                ports.removeInput (name);
                ports.removeOutput (name);
            }
        });

    std::thread scanner (
        [&]
        {
            RecordingCallback callback;

            while (!stop)
            {
                // The list can change between reading it and opening an index, so an open may fail
                // or reach a different cable; the if skips a nullptr.
                const auto inputs = ports.getInputNames();

                for (int index = 0; index < inputs.size(); ++index)
                {
                    if (auto input = ports.openInput (index, callback))
                    {
                        input->start();

                        if (auto output = ports.openOutput (index))
                            output->sendMessageNow (numberedNote (index));
                    }
                }
            }
        });

    // Stopping the scanner only after the plugger ends lets both run together for every round.
    plugger.join();
    stop = true;
    scanner.join();

    ASSERT_TRUE (ports.waitUntilIdle());
    // Only the echo device stays plugged, and every port the scanner opened was destroyed at the
    // end of its scope.
    EXPECT_EQ (ports.getInputNames(), juce::StringArray ({"Steady"}));
    EXPECT_EQ (ports.getNumOpenInputs(), 0);
    EXPECT_EQ (ports.getNumOpenOutputs(), 0);
}

struct ThrottleCase
{
    const char* direction;
    bool towardsHost;
};

// Prints the direction name, so gtest shows which case a failure belongs to.
void PrintTo (const ThrottleCase& throttleCase, std::ostream* out)
{
    *out << throttleCase.direction;
}

class VirtualMidiPortsThrottleTest : public VirtualMidiPortsTest,
                                     public ::testing::WithParamInterface<ThrottleCase>
{
};

TEST_P (VirtualMidiPortsThrottleTest, ALimitedCableTakesItsWireTime)
{
    constexpr int bytesPerSecond = 20000;
    constexpr int messageSize = 200;
    constexpr int numMessages = 10; // 2000 bytes: 100 ms on the wire

    auto& source = ports.addInput ("Slow");
    auto& sink = ports.addOutput ("Slow");
    // Both ends are limited, so each parameter sends over a throttled direction.
    source.setBytesPerSecond (bytesPerSecond);
    sink.setBytesPerSecond (bytesPerSecond);

    std::atomic<std::chrono::steady_clock::rep> lastArrival{0};
    // Keeps the raw tick count so arrivals from the delivery threads can be stored atomically.
    const auto noteArrival = [&]
    { lastArrival = std::chrono::steady_clock::now().time_since_epoch().count(); };
    sink.setListener ([&] (const juce::MidiMessage&) { noteArrival(); });

    struct TimingCallback : juce::MidiInputCallback
    {
        std::function<void()> onMessage;
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override { onMessage(); }
    } host;
    host.onMessage = noteArrival;

    const auto input = ports.openInput (0, host);
    const auto output = ports.openOutput (0);
    input->start();

    Bytes sysex (messageSize, 0x11);
    // A 200-byte message framed as SysEx, with its start and end bytes.
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;

    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < numMessages; ++i)
    {
        if (GetParam().towardsHost)
            source.send (messageOf (sysex));
        else
            output->sendMessageNow (messageOf (sysex));
    }

    const auto sendingTook = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE (ports.waitUntilIdle());

    // 10 * 200 * 1000 / 20000 gives 100 ms.
    const auto wireTime = std::chrono::milliseconds (numMessages * messageSize * 1000 / bytesPerSecond);
    EXPECT_GE (sendingTook, wireTime) << "sending returns once the message has crossed the wire";
    // The last arrival, rebuilt from its tick count, must also come at least the wire time after
    // the start.
    EXPECT_GE (
        std::chrono::steady_clock::time_point (std::chrono::steady_clock::duration (lastArrival.load())) -
            start,
        wireTime);
}

// The name generator turns each case's direction into its test name.
INSTANTIATE_TEST_SUITE_P (BothDirections, VirtualMidiPortsThrottleTest,
                          ::testing::Values (ThrottleCase{"DeviceToHost", true},
                                             ThrottleCase{"HostToDevice", false}),
                          [] (const auto& info) { return std::string (info.param.direction); });
} // namespace
