// The round trip of one request/reply exchange through the program's own
// stack (MidiTargetDevice over JuceMidiPorts over the ALSA sequencer, with a
// sequencer client of its own for each port and the reply read on the thread
// that waits for it) against alsa_exchange_floor, a C program that does the
// same exchange with libasound alone, over the same port and the same emulated
// device. Needs /dev/snd: it runs in the scripts/alsa-vm guest, on the port
// ALSA_VM_MIDI_PORT with the device emulator on ALSA_VM_RAW_MIDI (scripts/bench
// runs it through scripts/alsa-vm.d/each-transport).
//
// Prints one JSON object per exchange kind on a line of its own, named
// "<ALSA_VM_TRANSPORT>/<kind>" (scripts/bench gathers them):
//   {"run_name": "usb/identify", "stack_us": 812.4, "floor_us": 700.1, "ratio": 1.160}

#include "device/DeviceProtocol.h"
#include "device/JuceMidiPorts.h"
#include "device/KestrelTxSysexMsg.h"
#include "device/MidiTargetDevice.h"
#include "emulator/EmulatedDeviceConfig.h"
#include "tests/alsa/EmulatorProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

juce::String fromEnvironment (const char* name, const char* fallback)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != 0 ? value : fallback;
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

// Mean microseconds per exchange of each request file through the floor program.
std::map<juce::String, double> floorMicroseconds (const juce::String& portName,
                                                  const juce::StringArray& files)
{
    juce::ChildProcess floor;
    juce::StringArray command{TARNFIELD_ALSA_EXCHANGE_FLOOR, portName, juce::String (exchangesPerRound)};
    command.addArray (files);

    if (!floor.start (command))
        throw std::runtime_error ("cannot start alsa_exchange_floor");

    const auto output = floor.readAllProcessOutput();

    if (floor.getExitCode() != 0)
        throw std::runtime_error ("alsa_exchange_floor failed: " + output.toStdString());

    std::map<juce::String, double> figures;

    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.isNotEmpty())
            figures[line.upToFirstOccurrenceOf (" ", false, false)] =
                line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();

    return figures;
}
} // namespace

int main()
{
    const auto portName = fromEnvironment ("ALSA_VM_MIDI_PORT", "VirMIDI 0-0");
    const auto transport = fromEnvironment ("ALSA_VM_TRANSPORT", "virtual");

    // Waiting for an update and prepared, so that writes are taken.
    auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
    config.startsInUpdateMode = true;
    config.writableRegions = {{0x0000, 0x10000}};
    config.blockSize = 256;

    DeviceEmulatorOptions options;
    options.rawDevicePath = fromEnvironment ("ALSA_VM_RAW_MIDI", "/dev/snd/midiC0D0");
    options.config = config;

    try
    {
        EmulatorProcess emulator (TARNFIELD_DEVICE_EMULATOR, options, 20000);
        JuceMidiPorts ports;
        MidiTargetDevice target (config.toProduct (portName), ports);
        target.setPortIndexes (ports.getInputNames().indexOf (portName),
                               ports.getOutputNames().indexOf (portName));

        if (!target.identify() || !target.openPorts())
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

        // The floor sends exactly the stack's frames.
        juce::StringArray files;

        for (const auto& kind : kinds)
        {
            const auto request = requestFor (target, kind);
            const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile (juce::String ("alsa-exchange-") + kind.name + ".syx");
            file.replaceWithData (request->getData(), request->getDataSize());
            files.add (file.getFullPathName());
        }

        std::map<juce::String, std::vector<double>> stackRounds;
        std::map<juce::String, std::vector<double>> floorRounds;

        for (int round = 0; round < rounds; ++round)
        {
            // The floor's replies would reach an open input of the stack too.
            if (round > 0 && !target.openPorts())
                throw std::runtime_error ("cannot open the ports again");

            for (const auto& kind : kinds)
                stackRounds[kind.name].push_back (stackMicroseconds (target, kind));

            target.closePorts();
            const auto floor = floorMicroseconds (portName, files);

            for (size_t i = 0; i < kinds.size(); ++i)
                floorRounds[kinds[i].name].push_back (
                    floor.count (files[(int)i]) > 0 ? floor.at (files[(int)i]) : 0.0);
        }

        for (const auto& kind : kinds)
        {
            const auto stackUs = median (stackRounds[kind.name]);
            const auto floorUs = median (floorRounds[kind.name]);
            std::printf (
                "{\"run_name\": \"%s/%s\", \"stack_us\": %.1f, \"floor_us\": %.1f, \"ratio\": %.3f}\n",
                transport.toRawUTF8(), kind.name, stackUs, floorUs, floorUs > 0.0 ? stackUs / floorUs : 0.0);
        }

        emulator.stop (20000);
    }
    catch (const std::exception& e)
    {
        std::cerr << "alsa_exchange_benchmark: " << e.what() << "\n";
        return 1;
    }

    return 0;
}
