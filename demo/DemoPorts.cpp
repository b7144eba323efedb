/*
 * Sets up the demo's emulated MIDI world. The constructor makes a fresh temporary folder, writes
 * into it a firmware image built from the device's writable regions and a catalogue that points at
 * that image, then plugs the emulated device into the virtual ports at DIN MIDI speed. The port
 * methods only forward to the virtual ports, and the destructor detaches the device before it
 * deletes the folder.
 */
#include "demo/DemoPorts.h"

namespace
{
// Big-endian, as every number in an image file.
void appendBigEndian (juce::MemoryBlock& block, uint32_t value)
{
    // Most significant byte first: 0x00002000 is appended as 00 00 20 00.
    const uint8_t bytes[] = {(uint8_t)(value >> 24), (uint8_t)(value >> 16), (uint8_t)(value >> 8),
                             (uint8_t)value};
    block.append (bytes, sizeof (bytes));
}
} // namespace

// getNonexistentChildFile picks a name not yet taken in the temporary directory, so each DemoPorts
// gets a folder of its own.
DemoPorts::DemoPorts()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("tarnfield-demo-", "", false))
    , device (makeDeviceConfig())
{
    folder.createDirectory();

    // The catalogue is given the image's full path, which both of its revisions use as ImageUrl.
    const auto imageFile = getImageFile();
    const auto image = buildImage (device.getConfig());
    imageFile.replaceWithData (image.getData(), image.getSize());
    writeCatalogue (imageFile);

    device.plugInto (ports, portName);
    device.setLinkBytesPerSecond (EmulatedDevice::dinMidiBytesPerSecond);
}

DemoPorts::~DemoPorts()
{
    device.detach();
    folder.deleteRecursively();
}

juce::File DemoPorts::getTargetsFile() const
{
    return folder.getChildFile ("UpdateTargets.xml");
}

juce::File DemoPorts::getImageFile() const
{
    return folder.getChildFile ("demo-synth.bin");
}

juce::StringArray DemoPorts::getInputNames()
{
    return ports.getInputNames();
}

juce::StringArray DemoPorts::getOutputNames()
{
    return ports.getOutputNames();
}

std::unique_ptr<MidiInputPort> DemoPorts::openInput (int index, juce::MidiInputCallback& callback)
{
    return ports.openInput (index, callback);
}

std::unique_ptr<MidiOutputPort> DemoPorts::openOutput (int index)
{
    return ports.openOutput (index);
}

EmulatedDeviceConfig DemoPorts::makeDeviceConfig()
{
    // These three numbers must agree with the FamilyID, ProductID and UpdateProductID that
    // writeCatalogue writes for the product.
    auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
    config.deviceName = "Demo Synth";
    config.versionHigh = 0x01;
    config.versionLow = 0x23;
    // One writable region of 0x2000 bytes starting at address 0; buildImage writes one block for
    // each region.
    config.writableRegions = {{0x0000, 0x2000}};
    return config;
}

juce::MemoryBlock DemoPorts::buildImage (const EmulatedDeviceConfig& config)
{
    // Small enough to be written in a few seconds at DIN MIDI speed.
    const uint8_t signature[] = {0x00, 0x5C, 0x00, 0x05};
    // The image is the four signature bytes, then for each region its start and length as
    // big-endian 32-bit numbers followed by length data bytes. For the one region here that totals
    // 4 + 8 + 8192 = 8204 bytes.
    juce::MemoryBlock image (signature, sizeof (signature));

    for (const auto& region : config.writableRegions)
    {
        appendBigEndian (image, (uint32_t)region.start);
        appendBigEndian (image, (uint32_t)region.length);

        for (uint32_t offset = 0; offset < (uint32_t)region.length; ++offset)
        {
            // Each byte is derived from its address and truncated to 8 bits: address 0 holds 3,
            // address 1 holds 10, and address 40 holds 283 mod 256 = 27.
            const auto byte = (uint8_t)((region.start + offset) * 7 + 3);
            image.append (&byte, 1);
        }
    }

    return image;
}

void DemoPorts::writeCatalogue (const juce::File& imageFile) const
{
    juce::XmlElement config ("Config");
    auto* brand = config.createNewChildElement ("Brand");
    brand->setAttribute ("Name", "Quenby");
    auto* family = brand->createNewChildElement ("Family");
    family->setAttribute ("FamilyID", "0x20");
    auto* product = family->createNewChildElement ("Product");
    product->setAttribute ("Name", "Demo Synth");
    product->setAttribute ("ProductID", "0x05");
    product->setAttribute ("UpdateProductID", "0x15");
    product->setAttribute ("SpecialPreInstructions",
                           "This is an emulated device: the update runs entirely inside the demo program.");

    auto* revisions = product->createNewChildElement ("Revisions");
    auto* older = revisions->createNewChildElement ("Revision");
    // Both revisions point at the same image file, so the same data is written whichever one is
    // chosen.
    older->setAttribute ("Version", "1.10");
    older->setAttribute ("ReleaseDate", "2026-03-02");
    older->setAttribute ("ImageUrl", imageFile.getFullPathName());
    auto* newer = revisions->createNewChildElement ("Revision");
    newer->setAttribute ("Version", "1.30");
    newer->setAttribute ("ReleaseDate", "2026-11-20");
    newer->setAttribute ("ImageUrl", imageFile.getFullPathName());
    newer->setAttribute ("SpecialPostInstructions", "The demo device now runs version 1.30.");

    // The listed port must be portName, the name the constructor plugs the device in under.
    product->createNewChildElement ("Ports")->createNewChildElement ("Port")->setAttribute ("Name", portName);

    // replaceWithText overwrites any catalogue already in the folder.
    getTargetsFile().replaceWithText (config.toString());
}
