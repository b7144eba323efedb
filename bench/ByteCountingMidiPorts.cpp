/*
 * Wraps each port opened through another port system so that the bytes crossing the host's side
 * land in two shared atomic counters. Outputs add a message's raw size and then send it; inputs
 * put a counting callback between the wrapped port and the host's callback, so only messages
 * actually delivered count. Port names and deliversRepliesDuringSend pass straight through.
 */
#include "bench/ByteCountingMidiPorts.h"

namespace
{
// Counts what reaches the host's callback, then hands it on.
class CountingCallback : public juce::MidiInputCallback
{
public:
    CountingCallback (juce::MidiInputCallback& callbackToUse, std::atomic<int64_t>& counter)
        : callback (callbackToUse)
        , bytes (counter)
    {
    }

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        // Counted before handing on, so the count already includes a message by the time the
        // host's callback sees it.
        bytes += message.getRawDataSize();
        callback.handleIncomingMidiMessage (source, message);
    }

private:
    juce::MidiInputCallback& callback;
    std::atomic<int64_t>& bytes;
};

class CountingInputPort : public MidiInputPort
{
public:
    // Member order matters here too: the callback is moved in before openInput receives a
    // reference to it.
    CountingInputPort (std::unique_ptr<CountingCallback> callbackToOwn, MidiPortSystem& ports, int index)
        : callback (std::move (callbackToOwn))
        , port (ports.openInput (index, *callback))
    {
    }

    // A null wrapped port means openInput failed; the port system checks this and never returns
    // such a wrapper.
    bool isOpen() const noexcept { return port != nullptr; }

    void start() override { port->start(); }
    bool deliversOnReceivingThread() const override { return port->deliversOnReceivingThread(); }
    void receive (int timeoutMs) override { port->receive (timeoutMs); }

private:
    // Declared first, so that the port, whose destructor waits for a running
    // callback, is gone before the callback object is.
    std::unique_ptr<CountingCallback> callback;
    std::unique_ptr<MidiInputPort> port;
};

class CountingOutputPort : public MidiOutputPort
{
public:
    CountingOutputPort (std::unique_ptr<MidiOutputPort> portToUse, std::atomic<int64_t>& counter)
        : port (std::move (portToUse))
        , bytes (counter)
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        bytes += message.getRawDataSize();
        port->sendMessageNow (message);
    }

    void receiverHasCaughtUp() override { port->receiverHasCaughtUp(); }

private:
    std::unique_ptr<MidiOutputPort> port;
    std::atomic<int64_t>& bytes;
};
} // namespace

ByteCountingMidiPorts::ByteCountingMidiPorts (MidiPortSystem& portsToCount)
    : ports (portsToCount)
{
}

void ByteCountingMidiPorts::resetCounts() noexcept
{
    bytesSent = 0;
    bytesReceived = 0;
}

juce::StringArray ByteCountingMidiPorts::getInputNames()
{
    return ports.getInputNames();
}

juce::StringArray ByteCountingMidiPorts::getOutputNames()
{
    return ports.getOutputNames();
}

std::unique_ptr<MidiInputPort> ByteCountingMidiPorts::openInput (int index, juce::MidiInputCallback& callback)
{
    // If the open fails, the wrapper and the counting callback it owns are destroyed together
    // here.
    auto input = std::make_unique<CountingInputPort> (
        std::make_unique<CountingCallback> (callback, bytesReceived), ports, index);
    if (!input->isOpen())
        return nullptr;

    return input;
}

bool ByteCountingMidiPorts::deliversRepliesDuringSend() const
{
    return ports.deliversRepliesDuringSend();
}

std::unique_ptr<MidiOutputPort> ByteCountingMidiPorts::openOutput (int index)
{
    auto output = ports.openOutput (index);
    if (output == nullptr)
        return nullptr;

    // Every wrapper adds to the same bytesSent, so the count spans all outputs opened since the
    // last reset.
    return std::make_unique<CountingOutputPort> (std::move (output), bytesSent);
}
