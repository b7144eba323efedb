/*
 * Joins a claimed VirtualMidiSource to a delivery queue that calls the host's callback; start()
 * hands that queue to the source, which posts to it from then on.
 */
#include "emulator/VirtualMidiInputPort.h"

VirtualMidiInputPort::VirtualMidiInputPort (std::shared_ptr<VirtualMidiSource> sourceToUse,
                                            juce::MidiInputCallback& callback,
                                            std::shared_ptr<PendingDeliveries> pending)
    : source (std::move (sourceToUse))
    , delivery ("Virtual MIDI in: " + source->getName(), std::move (pending),
                [&callback] (const juce::MidiMessage& message)
                { callback.handleIncomingMidiMessage (nullptr, message); })
{
}

VirtualMidiInputPort::~VirtualMidiInputPort()
{
    // Released before the queue stops, so the source posts nothing more into it.
    source->releaseFromHost();
    delivery.stop();
}

void VirtualMidiInputPort::start()
{
    source->startDelivering (delivery);
}
