/*
 * Forwards each host message to its claimed sink and releases the claim on destruction, so the
 * cable can be opened again.
 */
#include "emulator/VirtualMidiOutputPort.h"

VirtualMidiOutputPort::VirtualMidiOutputPort (std::shared_ptr<VirtualMidiSink> sinkToUse)
    : sink (std::move (sinkToUse))
{
}

VirtualMidiOutputPort::~VirtualMidiOutputPort()
{
    sink->releaseFromHost();
}

void VirtualMidiOutputPort::sendMessageNow (const juce::MidiMessage& message)
{
    sink->receiveFromHost (message);
}
