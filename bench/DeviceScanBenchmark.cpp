#include "device/DeviceProtocol.h"
#include "device/DeviceScan.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/VirtualMidiPorts.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{

const juce::String portPrefix = "Silent MIDI";

// The scan's wait for a pair that never answers: the identification request,
// and the retry with the update product ID when that ID is a different one.
double waitBudgetSeconds (bool updateIdDiffers)
{
    const auto requests = updateIdDiffers ? 2 : 1;
    return requests * DeviceProtocol::identifyTimeoutMs / 1000.0;
}

// `count` devices that take every command and answer none, each on its own
// input and output named "Silent MIDI n", all of one product whose single
// port entry matches every one of those names. The scan therefore tries every
// input with every output: count x count silent pairs.
class SilentBench
{
public:
    SilentBench (int count, bool updateIdDiffers)
    {
        const auto config = EmulatedDeviceConfig::quenby (0x21, 0x05, updateIdDiffers ? 0x15 : 0x05);
        products.push_back (config.toProduct (portPrefix));

        for (int i = 1; i <= count; ++i)
        {
            devices.push_back (std::make_unique<EmulatedDevice> (config));
            devices.back()->setSilent (true);
            devices.back()->plugInto (cables, portPrefix + " " + juce::String (i));
        }
    }

    // Messages the devices received since the last call. The scan sends them
    // nothing but identification requests; a retry under the update product
    // ID is not addressed to a device in normal mode, so it counts as ignored.
    int takeReceivedMessages()
    {
        int messages = 0;
        for (auto& device : devices)
        {
            messages += static_cast<int> (device->getCommandLog().size()) + device->getIgnoredMessageCount();
            device->clearLog();
        }
        return messages;
    }

    int countPairs() const { return static_cast<int> (devices.size() * devices.size()); }

    VirtualMidiPorts cables;
    TargetsInfo products;

private:
    // Declared after the cables, so that the devices are destroyed first.
    std::vector<std::unique_ptr<EmulatedDevice>> devices;
};

// One whole scan per iteration over silent pairs only, against the time the
// scan is allowed to wait for them; what lies beyond is opening and closing
// the ports and thread wake-ups.
void silentPairScan (benchmark::State& state)
{
    const auto updateIdDiffers = state.range (1) != 0;
    SilentBench bench (static_cast<int> (state.range (0)), updateIdDiffers);
    const auto pairs = bench.countPairs();
    double wallSeconds = 0.0;
    int requests = 0;

    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        const auto found = scanForDevices (bench.products, bench.cables);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

        if (!found.empty())
        {
            state.SkipWithError ("a silent device was found");
            break;
        }

        state.SetIterationTime (elapsed.count());
        wallSeconds += elapsed.count();
        requests += bench.takeReceivedMessages();
    }

    const auto scans = static_cast<double> (state.iterations());
    const auto secondsPerPair = scans > 0 ? wallSeconds / (scans * pairs) : 0.0;
    const auto budget = waitBudgetSeconds (updateIdDiffers);

    state.counters["pairs"] = pairs;
    state.counters["s_per_pair"] = secondsPerPair;
    state.counters["budget_s_per_pair"] = budget;
    state.counters["ratio_to_budget"] = secondsPerPair / budget;
    state.counters["ms_over_budget_per_pair"] = (secondsPerPair - budget) * 1000.0;
    // 1 when only the identification request went out, 2 with its retry: shows
    // that the case measured is the one meant.
    state.counters["requests_per_pair"] = scans > 0 ? requests / (scans * pairs) : 0.0;
}

} // namespace

// Each scan waits seconds on timeouts, so a few iterations are plenty.
BENCHMARK (silentPairScan)
    ->ArgNames ({"devices", "updateIdDiffers"})
    ->Args ({2, 0})
    ->Args ({2, 1})
    ->Iterations (2)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
