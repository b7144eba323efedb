#pragma once

#include "device/KestrelTxSysexMsg.h"
#include "device/MemoryMap.h"
#include "device/UpdateStopRequest.h"
#include "firmware/BinFile.h"
#include "reporting/ProgressReporter.h"
#include "reporting/StatusReporter.h"

#include <juce_core/juce_core.h>

class MidiTargetDevice;

// Writes one firmware image into a device: update mode, prepare, memory map,
// then every non-blank chunk of the image that lies in a writable region, one
// acknowledged write command per chunk. An image with no byte in any region
// of the map ends the run after the memory map, with nothing written.
class FirmwareProgrammer
{
public:
    // How often one write is sent again after that error.
    static constexpr int maxResends = 2;

    explicit FirmwareProgrammer (MidiTargetDevice& device);

    // Runs the whole update on the calling thread. On any failure the port
    // pair is closed, "Update failed" is reported and the exception that
    // stopped the run is thrown again: BinFileException for an image that
    // cannot be read or holds no data for the device's regions.
    //
    // stopRequest (may be nullptr) is asked before each block is written; once
    // it says so, the run ends there with UpdateStoppedException, leaving the
    // device in its update mode.
    void run (juce::InputStream& image, StatusReporter* status, ProgressReporter* progress,
              const UpdateStopRequest* stopRequest = nullptr);

private:
    void program (juce::InputStream& image, StatusReporter* status, ProgressReporter* progress);
    void enterUpdateMode();
    void reopenPortsIfNeeded();
    void prepare();
    MemoryMap requestMemoryMap();
    void writeBlankingPass();
    void write (uint32_t address, const uint8_t* data, int length, bool resendOnFailure);
    void writeRegion (const MemoryRegion& region, BinFile& reader, std::vector<uint8_t>& chunk,
                      StatusReporter* status, ProgressReporter* progress);
    void stopIfRequested() const;

    bool needsPortReopen() const noexcept;
    bool needsBlankingPass (const MemoryMap& memoryMap) const noexcept;

    MidiTargetDevice& device;
    uint16_t blockSize = 0;
    uint64_t totalBytes = 0;
    uint64_t doneBytes = 0;
    const UpdateStopRequest* stop = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FirmwareProgrammer)
};
