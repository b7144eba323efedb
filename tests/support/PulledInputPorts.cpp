/*
 * Wraps each input of another port system in a PulledInput that registers itself as the real
 * port's callback and queues what arrives; only receive, called by the waiting thread, passes
 * queued messages on to the user's callback. Names, outputs and the reply behaviour are forwarded
 * unchanged.
 */
#include "tests/support/PulledInputPorts.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class PulledInputPorts::PulledInput final : public MidiInputPort, private juce::MidiInputCallback
{
public:
    explicit PulledInput (juce::MidiInputCallback& callback)
        : receiver (callback)
    {
    }

    // The wrapped port goes first, so that nothing is queued into a dying object.
    ~PulledInput() override { port.reset(); }

    bool open (MidiPortSystem& ports, int index)
    {
        port = ports.openInput (index, *this);
        return port != nullptr;
    }

    void start() override { port->start(); }

    bool deliversOnReceivingThread() const override { return true; }

    void receive (int timeoutMs) override
    {
        std::vector<juce::MidiMessage> taken;

        {
            std::unique_lock<std::mutex> guard (lock);
            // The predicate guards against spurious wake-ups; after timeoutMs with nothing queued,
            // taken stays empty and nothing is delivered.
            arrived.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                              [this] { return !queue.empty(); });
            taken.swap (queue);
        }

        // Delivery happens after the lock is released, on the thread that called receive, so a
        // slow callback does not stall the port's thread as it queues more.
        for (const auto& message : taken)
            receiver.handleIncomingMidiMessage (nullptr, message);
    }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            queue.push_back (message);
        }

        arrived.notify_all();
    }

    juce::MidiInputCallback& receiver;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<juce::MidiMessage> queue;
    std::unique_ptr<MidiInputPort> port;
};

PulledInputPorts::PulledInputPorts (MidiPortSystem& ports)
    : inner (ports)
{
}

juce::StringArray PulledInputPorts::getInputNames()
{
    return inner.getInputNames();
}

juce::StringArray PulledInputPorts::getOutputNames()
{
    return inner.getOutputNames();
}

std::unique_ptr<MidiInputPort> PulledInputPorts::openInput (int index, juce::MidiInputCallback& callback)
{
    auto input = std::make_unique<PulledInput> (callback);

    // When the inner system cannot open the port, the wrapper is discarded and nullptr returned.
    if (!input->open (inner, index))
        return nullptr;

    return input;
}

std::unique_ptr<MidiOutputPort> PulledInputPorts::openOutput (int index)
{
    return inner.openOutput (index);
}

bool PulledInputPorts::deliversRepliesDuringSend() const
{
    return inner.deliversRepliesDuringSend();
}
