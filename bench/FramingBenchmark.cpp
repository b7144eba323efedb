/*
 * Times how a payload is framed into an outgoing Kestrel sysex message and decoded back from one,
 * with a fixed header and a 256-byte payload. The unpack benchmark frames its payload once, before
 * its loop, so that only decoding is timed.
 */
#include "device/DeviceProtocol.h"
#include "device/KestrelRxSysexMsg.h"
#include "device/KestrelTxSysexMsg.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr KestrelHeader header{0x7E2A, true, 0x7F, 0x48, 0x04};

std::vector<uint8_t> makePayload (size_t size)
{
    std::vector<uint8_t> payload (size);
    for (size_t i = 0; i < size; ++i)
        payload[i] = static_cast<uint8_t> (i * 37 + 11);
    return payload;
}

// Builds, packs and closes one outgoing command per iteration.
void packPayload (benchmark::State& state)
{
    const auto payload = makePayload (static_cast<size_t> (state.range (0)));

    for (auto _ : state)
    {
        kvt::KestrelTxSysexMsg message (header, DeviceProtocol::writeCommand);
        message.reserve (static_cast<uint32_t> (payload.size()));
        message.append (payload.data(), static_cast<uint32_t> (payload.size()));
        message.finish();
        benchmark::DoNotOptimize (message.getData());
    }

    // Throughput counts payload bytes only, not the framing around them.
    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (payload.size()));
}

// Decodes one received frame per iteration and reads its payload back out.
void unpackPayload (benchmark::State& state)
{
    const auto payload = makePayload (static_cast<size_t> (state.range (0)));
    kvt::KestrelTxSysexMsg frame (header, DeviceProtocol::writeCommand);
    frame.append (payload.data(), static_cast<uint32_t> (payload.size()));
    frame.finish();

    std::vector<uint8_t> readBack (payload.size());

    for (auto _ : state)
    {
        // A fresh message each iteration, so that every decode starts from an empty receiver.
        kvt::KestrelRxSysexMsg message;
        message.append (frame.getData(), frame.getDataSize());
        // A frame not seen as complete, or a failed read, ends the run.
        if (!message.isComplete() || !message.read (readBack.data(), static_cast<uint32_t> (readBack.size())))
        {
            state.SkipWithError ("frame did not decode");
            break;
        }
        benchmark::DoNotOptimize (readBack.data());
    }

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (payload.size()));
}

} // namespace

BENCHMARK (packPayload)->Arg (256);
BENCHMARK (unpackPayload)->Arg (256);
