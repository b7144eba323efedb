#include "bench/EmulatedDeviceLink.h"
#include "device/DeviceProtocol.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>

namespace
{

using Clock = std::chrono::steady_clock;

// Wall time per iteration since `started`, in microseconds: a plain number, so
// that it reads the same on the console and in JSON output.
double microsecondsPerIteration (Clock::time_point started, benchmark::IterationCount iterations)
{
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - started;
    return iterations > 0 ? elapsed.count() / static_cast<double> (iterations) : 0.0;
}

// One version request and its reply per iteration, on ports opened once, with
// a device that answers at once: the cost of the exchange itself (framing,
// two cable threads, the reply hand-over and the wake-up of the waiting caller).
void versionExchange (benchmark::State& state)
{
    EmulatedDeviceLink link (EmulatedDeviceLink::plainConfig());
    const auto target = link.makeTarget();

    if (!target->identify() || !target->openPorts())
    {
        state.SkipWithError ("the emulated device could not be reached");
        return;
    }

    kvt::KestrelTxSysexMsg request (target->getCurrentHeader(), DeviceProtocol::readVersionCommand);
    request.finish();

    const auto started = Clock::now();

    for (auto _ : state)
    {
        try
        {
            const auto reply = target->exchange (request, DeviceProtocol::versionReply,
                                                 DeviceProtocol::readVersionTimeoutMs);

            if (reply == nullptr || reply->getDataSize() != 2)
            {
                state.SkipWithError ("the version reply is not two bytes long");
                break;
            }
        }
        catch (const std::exception& e)
        {
            state.SkipWithError (e.what());
            break;
        }
    }

    state.counters["us_per_exchange"] = microsecondsPerIteration (started, state.iterations());
    state.SetItemsProcessed (state.iterations());
    target->closePorts();
}

// A whole identify() per iteration, as the port scan does it: open the pair
// (which starts the input's delivery thread), identify, read the version, close.
void identifyDevice (benchmark::State& state)
{
    EmulatedDeviceLink link (EmulatedDeviceLink::plainConfig());
    const auto target = link.makeTarget();
    const auto started = Clock::now();

    for (auto _ : state)
    {
        if (!target->identify())
        {
            state.SkipWithError ("identification failed");
            break;
        }
    }

    state.counters["us_per_identify"] = microsecondsPerIteration (started, state.iterations());
    state.SetItemsProcessed (state.iterations());
}

} // namespace

// The work runs on the cable threads, so only wall time means anything.
BENCHMARK (versionExchange)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (identifyDevice)->UseRealTime()->Unit (benchmark::kMicrosecond);
