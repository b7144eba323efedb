// The trace wraps another port system; whatever that system tells its users
// beyond the messages themselves must still reach them through the wrapper,
// or --verbose would change how an update runs.

#include "cli/SysexTracePorts.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
class CountingOutput final : public MidiOutputPort
{
public:
    explicit CountingOutput (int& caughtUpCount)
        : caughtUp (caughtUpCount)
    {
    }

    void sendMessageNow (const juce::MidiMessage&) override {}
    void receiverHasCaughtUp() override { ++caughtUp; }

private:
    int& caughtUp;
};

// Hands one SysEx message to its callback in every receive, and only there.
class ReceivingInput final : public MidiInputPort
{
public:
    explicit ReceivingInput (juce::MidiInputCallback& callbackToUse)
        : callback (callbackToUse)
    {
    }

    void start() override {}
    bool deliversOnReceivingThread() const override { return true; }

    void receive (int) override
    {
        const juce::uint8 reply[] = {0xF0, 0x7D, 0x01, 0xF7};
        callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (reply, (int)sizeof (reply)));
    }

private:
    juce::MidiInputCallback& callback;
};

class CollectingCallback final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override { ++received; }

    int received = 0;
};

class OneOutputPorts final : public MidiPortSystem
{
public:
    explicit OneOutputPorts (bool repliesDuringSend)
        : delivers (repliesDuringSend)
    {
    }

    juce::StringArray getInputNames() override { return {"In"}; }
    juce::StringArray getOutputNames() override { return {"Out"}; }
    std::unique_ptr<MidiInputPort> openInput (int, juce::MidiInputCallback& callback) override
    {
        return std::make_unique<ReceivingInput> (callback);
    }
    std::unique_ptr<MidiOutputPort> openOutput (int) override
    {
        return std::make_unique<CountingOutput> (caughtUp);
    }
    bool deliversRepliesDuringSend() const override { return delivers; }
    void setNoteListener (std::function<void (const juce::String&)> listener) override
    {
        noteListener = std::move (listener);
    }

    int caughtUp = 0;
    std::function<void (const juce::String&)> noteListener;

private:
    const bool delivers;
};

TEST (SysexTracePortsTest, PassesOnWhatTheWrappedPortsSayBesidesMessages)
{
    for (const bool delivers : {false, true})
    {
        OneOutputPorts inner (delivers);
        std::ostringstream stream;
        std::recursive_mutex lock;
        SysexTracePorts traced (inner, stream, lock);

        EXPECT_EQ (traced.deliversRepliesDuringSend(), delivers);

        const auto output = traced.openOutput (0);
        ASSERT_NE (output, nullptr);
        output->receiverHasCaughtUp();
        EXPECT_EQ (inner.caughtUp, 1) << "a paced output behind the trace would never go at full speed again";
    }
}

// An input that delivers only when asked must still be asked through the
// trace, and what it hands over must be traced on the way.
TEST (SysexTracePortsTest, PassesOnReceivingAndTracesWhatItHandsOver)
{
    OneOutputPorts inner (false);
    std::ostringstream stream;
    std::recursive_mutex lock;
    SysexTracePorts traced (inner, stream, lock);
    CollectingCallback callback;

    const auto input = traced.openInput (0, callback);
    ASSERT_NE (input, nullptr);
    EXPECT_TRUE (input->deliversOnReceivingThread());

    input->receive (10);
    EXPECT_EQ (callback.received, 1);
    EXPECT_NE (stream.str().find (" in F0 7D 01 F7"), std::string::npos) << stream.str();
}

// Why a port could not be opened, or which way an output writes, is said only
// to the port system's listener; the trace writes it as a line of its own,
// with the port name's control characters escaped, and stops listening when
// it goes.
TEST (SysexTracePortsTest, WritesTheWrappedPortsNotesAsEscapedLinesWhileItLives)
{
    OneOutputPorts inner (false);
    std::ostringstream stream;
    std::recursive_mutex lock;

    {
        SysexTracePorts traced (inner, stream, lock);
        ASSERT_TRUE (inner.noteListener != nullptr);
        inner.noteListener ("cannot open output \"Synth\x1b[8m\": Device or resource busy");
    }

    EXPECT_FALSE (inner.noteListener != nullptr);
    const auto line = juce::String (stream.str()).trimEnd();
    EXPECT_TRUE (line.matchesWildcard (
        "??:??:??.??? note cannot open output \"Synth\\x1b[8m\": Device or resource busy", false))
        << line;
}
} // namespace
