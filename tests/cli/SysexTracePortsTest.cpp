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

class OneOutputPorts final : public MidiPortSystem
{
public:
    explicit OneOutputPorts (bool repliesDuringSend)
        : delivers (repliesDuringSend)
    {
    }

    juce::StringArray getInputNames() override { return {}; }
    juce::StringArray getOutputNames() override { return {"Out"}; }
    std::unique_ptr<MidiInputPort> openInput (int, juce::MidiInputCallback&) override { return nullptr; }
    std::unique_ptr<MidiOutputPort> openOutput (int) override
    {
        return std::make_unique<CountingOutput> (caughtUp);
    }
    bool deliversRepliesDuringSend() const override { return delivers; }

    int caughtUp = 0;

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
} // namespace
