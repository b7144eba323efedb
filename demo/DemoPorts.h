#pragma once

#include "emulator/EmulatedDevice.h"
#include "emulator/VirtualMidiPorts.h"

#include <juce_core/juce_core.h>

// The demo's MIDI: virtual cables with one emulated Quenby synthesizer
// plugged in, talking at the speed of a DIN MIDI cable, and the catalogue and
// firmware image that go with it, written to a folder of their own.
class DemoPorts : public MidiPortSystem
{
public:
    // The port name the device is plugged in under and the catalogue lists.
    static constexpr const char* portName = "Tarnfield Demo MIDI";

    // Plugs the device in and writes the catalogue and the image into a new
    // temporary folder.
    DemoPorts();

    // Unplugs the device and deletes the folder.
    ~DemoPorts() override;

    // The catalogue file, which lists the image by its absolute path.
    juce::File getTargetsFile() const;

    // The emulated device, for a look at its flash.
    const EmulatedDevice& getDevice() const noexcept { return device; }

    // The image file both revisions of the catalogue point at.
    juce::File getImageFile() const;

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    static EmulatedDeviceConfig makeDeviceConfig();
    static juce::MemoryBlock buildImage (const EmulatedDeviceConfig& config);
    void writeCatalogue (const juce::File& imageFile) const;

    const juce::File folder;
    VirtualMidiPorts ports;
    // Declared after the ports it is plugged into, so it goes first.
    EmulatedDevice device;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DemoPorts)
};
