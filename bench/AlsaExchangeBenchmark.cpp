// The round trip of one request/reply exchange through the program's own
// stack (MidiTargetDevice over JuceMidiPorts over the ALSA sequencer) against
// alsa_exchange_floor, a C program that does the same exchange with libasound
// alone, over the same port and the same emulated device. Needs /dev/snd: it
// runs in the scripts/alsa-vm guest, on the port ALSA_VM_MIDI_PORT with the
// device emulator on ALSA_VM_RAW_MIDI (scripts/alsa-vm.d/bench-exchange).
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
constexpr int exchangesPerKind = 200;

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

    for (int i = 0; i < exchangesPerKind; ++i)
        target.exchange (*request, kind.expectedReply, DeviceProtocol::writeTimeoutMs);

    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - started;
    return elapsed.count() / exchangesPerKind;
}

// Mean microseconds per exchange of each request file through the floor program.
std::map<juce::String, double> floorMicroseconds (const juce::String& portName,
                                                  const juce::StringArray& files)
{
    juce::ChildProcess floor;
    juce::StringArray command{TARNFIELD_ALSA_EXCHANGE_FLOOR, portName, juce::String (exchangesPerKind)};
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

        juce::StringArray files;
        std::map<juce::String, double> stack;

        for (const auto& kind : kinds)
        {
            stack[kind.name] = stackMicroseconds (target, kind);

            const auto request = requestFor (target, kind);
            const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile (juce::String ("alsa-exchange-") + kind.name + ".syx");
            file.replaceWithData (request->getData(), request->getDataSize());
            files.add (file.getFullPathName());
        }

        target.closePorts();
        const auto floor = floorMicroseconds (portName, files);

        for (size_t i = 0; i < kinds.size(); ++i)
        {
            const auto floorUs = floor.count (files[(int)i]) > 0 ? floor.at (files[(int)i]) : 0.0;
            const auto stackUs = stack[kinds[i].name];
            std::printf (
                "{\"run_name\": \"%s/%s\", \"stack_us\": %.1f, \"floor_us\": %.1f, \"ratio\": %.3f}\n",
                transport.toRawUTF8(), kinds[i].name, stackUs, floorUs,
                floorUs > 0.0 ? stackUs / floorUs : 0.0);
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
