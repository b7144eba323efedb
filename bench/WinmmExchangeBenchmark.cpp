// The round trip of one request/reply exchange through the program's own
// stack on Windows (MidiTargetDevice over JuceMidiPorts: JUCE's WinMM output
// and our WinmmInputPort, the reply read on the thread that waits for it)
// against winmm_exchange_floor_us, the same exchange with WinMM alone, over
// the same port pair and the same emulated device. Runs under Wine in the
// scripts/alsa-vm guest, where Wine's WinMM sits on the ALSA sequencer, with
// the device emulator already playing the device on the card's raw side:
// scripts/alsa-vm.d/winmm-exchange starts both (scripts/bench runs it).
//
// Usage: winmm_exchange_benchmark PORT-NAME
// Prints one JSON object per exchange kind on a line of its own, named
// "wine/<kind>" (scripts/bench gathers them):
//   {"run_name": "wine/identify", "stack_us": 812.4, "floor_us": 700.1, "ratio": 1.160}

#include "bench/WinmmExchangeFloor.h"
#include "device/DeviceProtocol.h"
#include "device/JuceMidiPorts.h"
#include "device/KestrelTxSysexMsg.h"
#include "device/MidiTargetDevice.h"
#include "emulator/EmulatedDeviceConfig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
// The stack and the floor take turns, a round each, so that what else the
// machine does at one moment weighs on both; each figure is the median of the
// rounds' means.
constexpr int rounds = 15;
constexpr int exchangesPerRound = 100;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct ExchangeKind
{
    const char* name;
    uint8_t command;
    std::vector<uint8_t> payload;
    uint8_t expectedReply;
};

std::unique_ptr<kvt::KestrelTxSysexMsg> requestFor (const MidiTargetDevice& target, const ExchangeKind& kind)
{
    auto request = std::make_unique<kvt::KestrelTxSysexMsg> (target.getCurrentHeader(), kind.command);

    if (!kind.payload.empty())
        request->append (kind.payload.data(), (uint32_t)kind.payload.size());

    request->finish();
    return request;
}

// Mean microseconds per exchange of `kind` through the program's stack.
double stackMicroseconds (MidiTargetDevice& target, const ExchangeKind& kind)
{
    const auto request = requestFor (target, kind);
    const auto started = std::chrono::steady_clock::now();

    for (int i = 0; i < exchangesPerRound; ++i)
        target.exchange (*request, kind.expectedReply, DeviceProtocol::writeTimeoutMs);

    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - started;
    return elapsed.count() / exchangesPerRound;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: winmm_exchange_benchmark PORT-NAME\n";
        return 2;
    }

    const juce::String portName (argv[1]);

    // The device scripts/alsa-vm.d/winmm-exchange plays: waiting for an
    // update, so that writes are taken once prepared.
    auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
    config.startsInUpdateMode = true;
    config.writableRegions = {{0x0000, 0x10000}};
    config.blockSize = 256;

    try
    {
        JuceMidiPorts ports;
        const auto inputIndex = ports.getInputNames().indexOf (portName);
        const auto outputIndex = ports.getOutputNames().indexOf (portName);
        MidiTargetDevice target (config.toProduct (portName), ports);
        target.setPortIndexes (inputIndex, outputIndex);

        if (inputIndex < 0 || outputIndex < 0 || !target.identify() || !target.openPorts())
            throw std::runtime_error ("the device on " + portName.toStdString() + " did not answer");

        const ExchangeKind prepare{
            "prepare", DeviceProtocol::prepareCommand, {}, DeviceProtocol::acknowledgement};
        target.exchange (*requestFor (target, prepare), prepare.expectedReply,
                         DeviceProtocol::prepareTimeoutMs);

        // 256 bytes at 0x1000: address, length, data.
        std::vector<uint8_t> write{0, 0, 0x10, 0, 0x01, 0x00};

        for (int i = 0; i < 256; ++i)
            write.push_back ((uint8_t)i);

        const std::vector<ExchangeKind> kinds{
            {"identify", DeviceProtocol::identifyCommand, {}, DeviceProtocol::identifyReply},
            {"write256", DeviceProtocol::writeCommand, write, DeviceProtocol::acknowledgement}};

        std::map<juce::String, std::vector<double>> stackRounds;
        std::map<juce::String, std::vector<double>> floorRounds;

        for (int round = 0; round < rounds; ++round)
        {
            // The floor's replies would reach an open input of the stack too.
            if (round > 0 && !target.openPorts())
                throw std::runtime_error ("cannot open the ports again");

            for (const auto& kind : kinds)
                stackRounds[kind.name].push_back (stackMicroseconds (target, kind));

            // The floor sends exactly the stack's frames.
            std::vector<std::unique_ptr<kvt::KestrelTxSysexMsg>> requests;

            for (const auto& kind : kinds)
                requests.push_back (requestFor (target, kind));

            target.closePorts();

            for (size_t i = 0; i < kinds.size(); ++i)
            {
                const auto floorUs = winmm_exchange_floor_us (
                    (unsigned int)inputIndex, (unsigned int)outputIndex, requests[i]->getData(),
                    requests[i]->getDataSize(), exchangesPerRound);

                if (floorUs < 0.0)
                    throw std::runtime_error (std::string ("the floor's ") + kinds[i].name + " got no reply");

                floorRounds[kinds[i].name].push_back (floorUs);
            }
        }

        for (const auto& kind : kinds)
        {
            const auto stackUs = median (stackRounds[kind.name]);
            const auto floorUs = median (floorRounds[kind.name]);
            std::printf (
                "{\"run_name\": \"wine/%s\", \"stack_us\": %.1f, \"floor_us\": %.1f, \"ratio\": %.3f}\n",
                kind.name, stackUs, floorUs, floorUs > 0.0 ? stackUs / floorUs : 0.0);
        }

        std::fflush (stdout);
    }
    catch (const std::exception& e)
    {
        std::cerr << "winmm_exchange_benchmark: " << e.what() << "\n";
        return 1;
    }

    return 0;
}
