#pragma once

#include "device/MidiInputPort.h"
#include "emulator/MidiDeliveryQueue.h"
#include "emulator/PendingDeliveries.h"
#include "emulator/VirtualMidiSource.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// A host input opened on a virtual cable by VirtualMidiPorts. Delivers on a
// thread of its own, with a null source. Outlives its cable and its port
// system safely: once the cable is gone it just receives nothing.
class VirtualMidiInputPort : public MidiInputPort
{
public:
    // Takes a `source` already claimed for the host.
    VirtualMidiInputPort (std::shared_ptr<VirtualMidiSource> source, juce::MidiInputCallback& callback,
                          std::shared_ptr<PendingDeliveries> pending);

    // Drops what is queued and waits for a running callback to return; the
    // callback is never called again. Must not be called from the callback,
    // nor while holding a lock the callback takes.
    ~VirtualMidiInputPort() override;

    // Messages the device sends from now on reach the callback.
    void start() override;

private:
    const std::shared_ptr<VirtualMidiSource> source;
    MidiDeliveryQueue delivery;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiInputPort)
};
