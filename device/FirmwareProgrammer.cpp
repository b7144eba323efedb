#include "device/FirmwareProgrammer.h"

#include "device/CommException.h"
#include "device/CommHostException.h"
#include "device/CommTargetException.h"
#include "device/DeviceProtocol.h"
#include "device/MidiTargetDevice.h"
#include "device/UpdateStoppedException.h"
#include "firmware/BinFileException.h"

#include <algorithm>
#include <cstdio>

namespace
{
const char* const noDataForDeviceText =
    "The firmware image holds no data for this device's memory; the device was erased and is waiting in its "
    "update mode for a correct image";

// Once per block: JUCE's String::formatted goes through wide characters and a
// growing heap buffer, which costs more than the block's own bookkeeping.
juce::String writingAtText (uint32_t address)
{
    char text[40];
    std::snprintf (text, sizeof (text), "Writing at address: 0x%X", (unsigned int)address);
    return text;
}

// No chunk is longer than the block size or than the region it lies in, so a
// device offering 64 KiB blocks for a few small regions does not get a 64 KiB
// buffer cleared for them.
size_t largestChunk (const MemoryMap& memoryMap)
{
    uint32_t longestRegion = 0;

    for (const auto& region : memoryMap.regions)
        longestRegion = std::max (longestRegion, region.length);

    return std::min<size_t> (memoryMap.blockSize, longestRegion);
}
} // namespace

FirmwareProgrammer::FirmwareProgrammer (MidiTargetDevice& targetDevice)
    : device (targetDevice)
{
}

void FirmwareProgrammer::run (juce::InputStream& image, StatusReporter* status, ProgressReporter* progress,
                              const UpdateStopRequest* stopRequest)
{
    stop = stopRequest;

    try
    {
        program (image, status, progress);
    }
    catch (...)
    {
        device.closePorts();
        device.discardPendingReply();

        if (status != nullptr)
            status->setStatus (stop != nullptr && stop->isStopRequested() ? "Update stopped"
                                                                          : "Update failed");

        throw;
    }
}

void FirmwareProgrammer::program (juce::InputStream& image, StatusReporter* status,
                                  ProgressReporter* progress)
{
    if (progress != nullptr)
        progress->setProgress (-1.0);

    if (status != nullptr)
        status->setStatus ("Initializing the device...");

    // The image is indexed before the device is touched: a damaged image must
    // fail here, not after prepare has erased the firmware the device runs.
    BinFile reader (image);
    reader.scanBlocks();

    if (!device.openPorts())
        throw CommException();

    if (!device.isWaitingForUpdate())
        enterUpdateMode();

    reopenPortsIfNeeded();
    prepare();

    const auto memoryMap = requestMemoryMap();
    blockSize = memoryMap.blockSize;
    std::vector<uint8_t> chunk (largestChunk (memoryMap));

    totalBytes = 0;
    for (const auto& region : memoryMap.regions)
        if (region.length > 0)
            totalBytes += reader.countBytesInRange (region.start, region.start + region.length - 1);

    // Prepare has erased the device by now, and nothing of the image would
    // take the firmware's place: such a run must not end as a success. The
    // device did all it was asked to; it is the image that does not fit it,
    // so the failure is the image's, and the text says what state the device
    // is left in, since the user must not take it for untouched.
    if (totalBytes == 0)
        throw BinFileException (noDataForDeviceText);

    // The blanking pass prepares the device again, and a prepare erases it:
    // run inside the region loop, it would wipe what earlier regions of the
    // map received, and the run would still report success.
    if (needsBlankingPass (memoryMap))
        writeBlankingPass();

    doneBytes = 0;
    for (const auto& region : memoryMap.regions)
        writeRegion (region, reader, chunk, status, progress);

    device.closePorts();
    device.discardPendingReply();

    if (status != nullptr)
        status->setStatus ("Update is complete");
}

void FirmwareProgrammer::enterUpdateMode()
{
    kvt::KestrelTxSysexMsg request (device.getCurrentHeader(), DeviceProtocol::enterUpdateModeCommand);
    request.finish();

    try
    {
        device.exchange (request, DeviceProtocol::acknowledgement, DeviceProtocol::enterUpdateModeTimeoutMs);
    }
    catch (const CommHostException&)
    {
        // Devices that restart into their update mode cannot acknowledge; from
        // now on they answer only to the update product ID.
        device.setWaitingForUpdate();
    }
}

void FirmwareProgrammer::reopenPortsIfNeeded()
{
    if (!needsPortReopen())
        return;

    // This product's ports must be opened anew once it has switched modes.
    device.closePorts();
    if (!device.openPorts())
        throw CommException();
}

void FirmwareProgrammer::prepare()
{
    kvt::KestrelTxSysexMsg request (device.getCurrentHeader(), DeviceProtocol::prepareCommand);
    request.appendByte (0x00);
    request.finish();
    device.exchange (request, DeviceProtocol::acknowledgement, DeviceProtocol::prepareTimeoutMs);
}

MemoryMap FirmwareProgrammer::requestMemoryMap()
{
    kvt::KestrelTxSysexMsg request (device.getCurrentHeader(), DeviceProtocol::memoryMapCommand);
    request.finish();

    const auto reply =
        device.exchange (request, DeviceProtocol::memoryMapReply, DeviceProtocol::memoryMapTimeoutMs);
    return MemoryMap::fromReply (*reply);
}

void FirmwareProgrammer::writeBlankingPass()
{
    const uint8_t blank = 0xFF;

    for (const uint32_t address : {0x8000u, 0x6000u, 0x4000u, 0x0000u})
    {
        prepare();
        write (address, &blank, 1, false);
    }
}

void FirmwareProgrammer::write (uint32_t address, const uint8_t* data, int length, bool resendOnFailure)
{
    kvt::KestrelTxSysexMsg request (device.getCurrentHeader(), DeviceProtocol::writeCommand);
    request.appendUInt32 (address);
    request.appendUInt16 ((uint16_t)length);
    request.append (data, (uint32_t)length);
    request.finish();

    for (int resends = 0;; ++resends)
    {
        try
        {
            device.exchange (request, DeviceProtocol::acknowledgement, DeviceProtocol::writeTimeoutMs);
            return;
        }
        catch (const CommTargetException& e)
        {
            if (!resendOnFailure || e.getErrorCode() != DeviceProtocol::writeFailedError ||
                resends >= maxResends)
                throw;
        }
    }
}

void FirmwareProgrammer::writeRegion (const MemoryRegion& region, BinFile& reader,
                                      std::vector<uint8_t>& chunk, StatusReporter* status,
                                      ProgressReporter* progress)
{
    if (region.length == 0)
        return;

    // Regions end below 0x80000000 (MemoryMap refuses others), so addresses
    // fit a signed int32, in which the reader marks the end of its data as -1.
    // The address after a region that ends at 0x7FFFFFFF turns negative too:
    // it ends the region like the end mark, rather than ask for 0 bytes.
    const auto end = region.start + region.length - 1;
    auto address = (int32_t)region.start;

    while (address >= 0 && address <= (int32_t)end)
    {
        const auto chunkAddress = (uint32_t)address;

        // A chunk never reaches past the region: bytes beyond it would land in
        // memory the device did not offer for writing.
        const auto maxLength = (int)std::min<uint32_t> (blockSize, end - chunkAddress + 1);
        const auto length = reader.readChunk (address, chunk.data(), maxLength);

        if (length == 0)
            continue;

        stopIfRequested();

        // Erased flash already reads 0xFF, so blank chunks are not sent; the
        // one at the region's start still is.
        if (!(BinFile::isBlank (chunk.data(), length) && chunkAddress > region.start))
            write (chunkAddress, chunk.data(), length, true);

        doneBytes += (uint64_t)length;

        if (status != nullptr)
            status->setStatus (writingAtText (chunkAddress));

        if (progress != nullptr && totalBytes > 0)
        {
            progress->setProgress ((double)doneBytes / (double)totalBytes);
            progress->setBlockWritten (chunkAddress, doneBytes, totalBytes);
        }
    }
}

void FirmwareProgrammer::stopIfRequested() const
{
    if (stop != nullptr && stop->isStopRequested())
        throw UpdateStoppedException();
}

bool FirmwareProgrammer::needsPortReopen() const noexcept
{
    return DeviceProtocol::hasQuirk (device.getProduct(), DeviceProtocol::Quirk::reopenPortsAfterUpdateMode);
}

bool FirmwareProgrammer::needsBlankingPass (const MemoryMap& memoryMap) const noexcept
{
    const bool hasRegionAtZero = std::any_of (memoryMap.regions.begin(), memoryMap.regions.end(),
                                              [] (const MemoryRegion& region) { return region.start == 0; });
    return hasRegionAtZero &&
           DeviceProtocol::hasQuirk (device.getProduct(), DeviceProtocol::Quirk::blankingPassBeforeWriting);
}
