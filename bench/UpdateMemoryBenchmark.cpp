#include "bench/EmulatedDeviceLink.h"
#include "bench/ProcessMemory.h"
#include "reporting/ProgressReporter.h"
#include "reporting/StatusReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <iterator>

namespace
{

constexpr uint16_t blockSize = 256;
constexpr double bytesPerMiB = 1024.0 * 1024.0;

// A firmware image file with one record of `size` random bytes at address 0,
// none of them 0xFF, so that every chunk is written.
juce::MemoryBlock makeImageFile (uint32_t size)
{
    juce::MemoryBlock file (12 + static_cast<size_t> (size));
    auto* bytes = static_cast<uint8_t*> (file.getData());
    const uint8_t header[] = {0x00,
                              0x5C,
                              0x00,
                              0x05,
                              0,
                              0,
                              0,
                              0,
                              static_cast<uint8_t> (size >> 24),
                              static_cast<uint8_t> (size >> 16),
                              static_cast<uint8_t> (size >> 8),
                              static_cast<uint8_t> (size)};
    std::copy (std::begin (header), std::end (header), bytes);

    juce::Random random (0x51c3);
    for (uint32_t i = 0; i < size; ++i)
        bytes[12 + i] = static_cast<uint8_t> (random.nextInt (0xFF));

    return file;
}

// Stands in for the programming page, and keeps the emulated device's command
// log empty while the update runs: the log keeps every payload the device
// received, a second copy of the image on the device's side that would
// otherwise be counted as the host's.
class LogClearingReport : public StatusReporter, public ProgressReporter
{
public:
    explicit LogClearingReport (EmulatedDevice& deviceToClear)
        : device (deviceToClear)
    {
    }

    void setStatus (const juce::String& text) override { status = text; }

    void setProgress (double value) override
    {
        progress = value;
        device.clearLog();
    }

private:
    EmulatedDevice& device;
    juce::String status;
    double progress = 0.0;
};

// The process's peak resident memory during one whole update of an image of
// `size` bytes, against the resident memory just before it. The baseline
// already holds what exists before programming starts: the image in memory,
// as the download leaves it, and the emulated device with its flash of the
// same size. The growth is what the update itself adds. One update per run,
// since the peak can only be reset, not read per iteration.
void updatePeakMemory (benchmark::State& state)
{
    const auto imageSize = static_cast<uint32_t> (state.range (0));
    const auto image = makeImageFile (imageSize);
    auto config = EmulatedDeviceLink::plainConfig();
    config.blockSize = blockSize;
    config.writableRegions = {{0, imageSize}};
    EmulatedDeviceLink link (config);
    const auto target = link.makeTarget();

    for (auto _ : state)
    {
        LogClearingReport report (link.device);
        juce::MemoryInputStream stream (image, false);

        if (!ProcessMemory::resetPeak())
        {
            state.SkipWithError ("the peak resident size cannot be reset here");
            break;
        }

        const auto residentBefore = ProcessMemory::residentMiB();

        try
        {
            target->updateFirmware (stream, &report, &report);
        }
        catch (const std::exception& e)
        {
            state.SkipWithError (e.what());
            break;
        }

        const auto peak = ProcessMemory::peakMiB();
        const auto residentAfter = ProcessMemory::residentMiB();

        state.PauseTiming();
        const auto differences = link.device.describeFlashDifferencesFrom (image);
        if (differences.isNotEmpty())
        {
            state.SkipWithError (differences.toRawUTF8());
            break;
        }
        state.ResumeTiming();

        const auto imageMiB = imageSize / bytesPerMiB;
        state.counters["image_MiB"] = imageMiB;
        state.counters["rss_before_MiB"] = residentBefore;
        state.counters["peak_MiB"] = peak;
        state.counters["rss_after_MiB"] = residentAfter;
        state.counters["growth_MiB"] = peak - residentBefore;
        state.counters["growth_to_image"] = (peak - residentBefore) / imageMiB;
        state.counters["peak_to_image"] = peak / imageMiB;
    }

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (imageSize));
}

} // namespace

// 16 MiB first, in the freshest heap; 1 MiB after it shows whether the growth
// follows the image size.
BENCHMARK (updatePeakMemory)
    ->Arg (16 * 1024 * 1024)
    ->Arg (1024 * 1024)
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
