#include "bench/EmulatedDeviceLink.h"
#include "device/DeviceProtocol.h"
#include "reporting/ProgressReporter.h"
#include "reporting/StatusReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <string>

namespace
{

constexpr uint16_t blockSize = 256;
constexpr double bytesPerMiB = 1024.0 * 1024.0;

// A firmware image file with one record of `size` random bytes at address 0.
// None of them is 0xFF, so no chunk counts as blank and every one is written.
juce::MemoryBlock makeImageFile (uint32_t size)
{
    juce::MemoryOutputStream out;
    for (const uint8_t byte : {0x00, 0x5C, 0x00, 0x05})
        out.writeByte (static_cast<char> (byte));

    out.writeIntBigEndian (0);
    out.writeIntBigEndian (static_cast<int> (size));

    juce::Random random (0x7a4f);
    for (uint32_t i = 0; i < size; ++i)
        out.writeByte (static_cast<char> (random.nextInt (0xFF)));

    return out.getMemoryBlock();
}

// A device that writes blocks of `blockSize` bytes into one region of `size` bytes at address 0.
EmulatedDeviceConfig deviceFor (uint32_t size)
{
    auto config = EmulatedDeviceLink::plainConfig();
    config.blockSize = blockSize;
    config.writableRegions = {{0, size}};
    return config;
}

// Keeps the last status text and progress value, as a page does, so that the
// formatting of "Writing at address" stays in the measured work.
class LastReport : public StatusReporter, public ProgressReporter
{
public:
    void setStatus (const juce::String& text) override { status = text; }
    void setProgress (double value) override { progress = value; }

private:
    juce::String status;
    double progress = 0.0;
};

// A "Name:   1234 kB" field of /proc/self/status, in MiB; 0 when it cannot be read.
double readProcessMemoryMiB (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.compare (0, field.size() + 1, field + ":") == 0)
            return std::stod (line.substr (field.size() + 1)) / 1024.0;

    return 0.0;
}

// Lets VmHWM start again from the current resident size, so that the peak
// belongs to this benchmark; harmless where the kernel does not offer it.
void resetPeakMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

// Runs one update of `image` and checks the flash against it afterwards, with
// the timer paused for the check. Returns the wall time of the update, or a
// negative value after reporting the failure to `state`.
double updateAndVerify (benchmark::State& state, EmulatedDeviceLink& link, MidiTargetDevice& target,
                        const juce::MemoryBlock& image)
{
    LastReport report;
    juce::MemoryInputStream stream (image, false);
    const auto started = std::chrono::steady_clock::now();

    try
    {
        target.updateFirmware (stream, &report, &report);
    }
    catch (const std::exception& e)
    {
        state.SkipWithError (e.what());
        return -1.0;
    }

    const std::chrono::duration<double> wallTime = std::chrono::steady_clock::now() - started;

    state.PauseTiming();
    const auto differences = link.device.describeFlashDifferencesFrom (image);

    if (differences.isNotEmpty())
    {
        state.SkipWithError (differences.toRawUTF8());
        return -1.0;
    }

    return wallTime.count();
}

// A whole update of a 1 MiB image, as fast as the host side and the cables
// allow: the device answers at once and the link has no byte rate.
void instantUpdate (benchmark::State& state)
{
    const auto imageSize = static_cast<uint32_t> (state.range (0));
    const auto image = makeImageFile (imageSize);
    EmulatedDeviceLink link (deviceFor (imageSize));
    const auto target = link.makeTarget();

    resetPeakMemory();
    const auto residentBefore = readProcessMemoryMiB ("VmRSS");
    int64_t writes = 0;

    for (auto _ : state)
    {
        if (updateAndVerify (state, link, *target, image) < 0.0)
            break;

        writes += link.device.countCommands (DeviceProtocol::writeCommand);
        link.device.clearLog();
        state.ResumeTiming();
    }

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (imageSize));
    state.counters["writes_per_s"] =
        benchmark::Counter (static_cast<double> (writes), benchmark::Counter::kIsRate);
    state.counters["image_MiB"] = imageSize / bytesPerMiB;
    state.counters["rss_before_MiB"] = residentBefore;
    state.counters["peak_MiB"] = readProcessMemoryMiB ("VmHWM");
}

// A whole update of a 64 KiB image over a DIN-speed link, against the wire's
// lower bound. The protocol is stop-and-wait: the device answers only a
// complete request and the host sends the next request only after the reply's
// last byte, so the two directions never carry data at the same time even on a
// full-duplex cable, and the bound is every byte either side sent, at 3125
// bytes/s, with no processing or thread wake-up in between.
void dinUpdate (benchmark::State& state)
{
    const auto imageSize = static_cast<uint32_t> (state.range (0));
    const auto image = makeImageFile (imageSize);
    EmulatedDeviceLink link (deviceFor (imageSize));
    link.device.setLinkBytesPerSecond (EmulatedDevice::dinMidiBytesPerSecond);
    const auto target = link.makeTarget();

    double wallSeconds = 0.0;
    int64_t hostBytes = 0;
    int64_t deviceBytes = 0;
    int64_t writes = 0;
    int64_t exchanges = 0;

    for (auto _ : state)
    {
        link.ports.resetCounts();
        const auto wallTime = updateAndVerify (state, link, *target, image);

        if (wallTime < 0.0)
            break;

        wallSeconds += wallTime;
        hostBytes += link.ports.getBytesSent();
        deviceBytes += link.ports.getBytesReceived();
        writes += link.device.countCommands (DeviceProtocol::writeCommand);
        exchanges += static_cast<int64_t> (link.device.getCommandLog().size());
        link.device.clearLog();
        state.ResumeTiming();
    }

    const auto wireSeconds =
        static_cast<double> (hostBytes + deviceBytes) / EmulatedDevice::dinMidiBytesPerSecond;
    const auto perUpdate = benchmark::Counter::kAvgIterations;

    state.counters["host_bytes"] = benchmark::Counter (static_cast<double> (hostBytes), perUpdate);
    state.counters["device_bytes"] = benchmark::Counter (static_cast<double> (deviceBytes), perUpdate);
    state.counters["wire_bound_s"] = benchmark::Counter (wireSeconds, perUpdate);
    state.counters["wall_s"] = benchmark::Counter (wallSeconds, perUpdate);
    state.counters["wall_to_wire"] = wireSeconds > 0.0 ? wallSeconds / wireSeconds : 0.0;
    // Time beyond the wire's, spread over the exchanges: wake-ups, processing, scheduling.
    state.counters["us_over_wire_per_exchange"] =
        exchanges > 0 ? (wallSeconds - wireSeconds) * 1e6 / static_cast<double> (exchanges) : 0.0;
    state.counters["writes_per_s"] =
        benchmark::Counter (static_cast<double> (writes), benchmark::Counter::kIsRate);
}

} // namespace

// The work runs on the cable threads, so only wall time means anything.
BENCHMARK (instantUpdate)->Arg (1024 * 1024)->UseRealTime()->Unit (benchmark::kMillisecond);

// About 26 s of wire time: one update only. Leave it out with
// --benchmark_filter=instantUpdate.
BENCHMARK (dinUpdate)->Arg (64 * 1024)->Iterations (1)->UseRealTime()->Unit (benchmark::kSecond);
