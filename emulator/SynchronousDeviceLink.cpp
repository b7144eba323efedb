/*
 * Connects an EmulatedDevice to one input port and one output port through a SynchronousLinkState
 * that the ports share. The output's sendMessageNow passes each message to the observer and then
 * to the device. The Sender set up by the constructor hands each reply to the started input's
 * callback, so the whole exchange runs inside the send. The ports set the open flags in their
 * constructors and clear them in their destructors, which is how a second open is refused.
 */
#include "emulator/SynchronousDeviceLink.h"

#include "emulator/EmulatedDevice.h"

// One input and one output may be open at a time, as on real ports.
struct SynchronousLinkState
{
    // Null once the link is gone.
    EmulatedDevice* device = nullptr;
    // Cleared by the link's destructor, so a port that outlives the link calls no observer.
    SynchronousDeviceLink::MessageObserver observer;
    // The callback of the open input once it has been started.
    juce::MidiInputCallback* startedInput = nullptr;
    // openInput and openOutput refuse while the matching flag is set, so only one port of each
    // kind exists at a time.
    bool inputOpen = false;
    bool outputOpen = false;
};

namespace
{
class SynchronousInputPort : public MidiInputPort
{
public:
    SynchronousInputPort (std::shared_ptr<SynchronousLinkState> linkState,
                          juce::MidiInputCallback& inputCallback)
        : state (std::move (linkState))
        , callback (inputCallback)
    {
        state->inputOpen = true;
    }

    ~SynchronousInputPort() override
    {
        // Cleared first, so that a reply the device sends after this port is gone finds no
        // callback to call.
        state->startedInput = nullptr;
        state->inputOpen = false;
    }

    void start() override { state->startedInput = &callback; }

private:
    const std::shared_ptr<SynchronousLinkState> state;
    juce::MidiInputCallback& callback;
};

class SynchronousOutputPort : public MidiOutputPort
{
public:
    explicit SynchronousOutputPort (std::shared_ptr<SynchronousLinkState> linkState)
        : state (std::move (linkState))
    {
        state->outputOpen = true;
    }

    ~SynchronousOutputPort() override { state->outputOpen = false; }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        // Once the link is gone the output leads nowhere.
        if (state->device == nullptr)
            return;

        if (state->observer)
            state->observer (message);

        // Replies the device sends from handleMessage go through the Sender into startedInput, so
        // they reach the host before this call returns.
        state->device->handleMessage (message);
    }

private:
    const std::shared_ptr<SynchronousLinkState> state;
};
} // namespace

SynchronousDeviceLink::SynchronousDeviceLink (EmulatedDevice& emulatedDevice, const juce::String& name)
    : device (emulatedDevice)
    , portName (name)
    , state (std::make_shared<SynchronousLinkState>())
{
    state->device = &device;

    // The destructor takes the sender back, so the state outlives its use here.
    device.setSender (
        [linkState = state.get()] (const juce::MidiMessage& reply)
        {
            // A reply sent before the input's start(), or while no input is open, is dropped.
            if (linkState->startedInput != nullptr)
                linkState->startedInput->handleIncomingMidiMessage (nullptr, reply);
        });
}

SynchronousDeviceLink::~SynchronousDeviceLink()
{
    device.setSender ({});
    state->device = nullptr;
    state->observer = nullptr;
}

void SynchronousDeviceLink::setMessageObserver (MessageObserver observer)
{
    state->observer = std::move (observer);
}

juce::StringArray SynchronousDeviceLink::getInputNames()
{
    return {portName};
}

juce::StringArray SynchronousDeviceLink::getOutputNames()
{
    return {portName};
}

std::unique_ptr<MidiInputPort> SynchronousDeviceLink::openInput (int index, juce::MidiInputCallback& callback)
{
    if (index != 0 || state->inputOpen)
        return nullptr;

    return std::make_unique<SynchronousInputPort> (state, callback);
}

std::unique_ptr<MidiOutputPort> SynchronousDeviceLink::openOutput (int index)
{
    if (index != 0 || state->outputOpen)
        return nullptr;

    return std::make_unique<SynchronousOutputPort> (state);
}
