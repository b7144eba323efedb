// tarnfield-device-emulator: plays one emulated device on the raw side of a MIDI
// port, as its firmware would behind a USB cable, until SIGTERM or SIGINT.
//
// Usage: tarnfield-device-emulator --raw=PATH --brand=quenby|strella --family=N
//            --product=N --update-product=N [option...]
// (the options are listed in DeviceEmulatorOptions.h)
//
// Prints "ready" on its standard output once the host's messages reach the
// device. When stopped, it writes the flash report (a firmware image file with
// one record per writable region, in memory-map order) and the command log
// (one line per command addressed to the device, then the count of messages
// it ignored), then exits with 0; it exits
// with 1 when the raw device failed or closed under it, 2 on bad arguments.

#include "device/DeviceProtocol.h"
#include "emulator/DeviceEmulatorOptions.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/RawMidiDeviceLink.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <stdexcept>

namespace
{
constexpr int failedExitCode = 1;
constexpr int usageExitCode = 2;

void appendBigEndian (juce::MemoryOutputStream& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.writeByte ((char)(value >> shift));
}

bool writeFlashReport (const EmulatedDevice& device, const juce::File& file)
{
    juce::MemoryOutputStream image;

    for (const uint8_t byte : {0x00, 0x5C, 0x00, 0x05})
        image.writeByte ((char)byte);

    for (const auto& region : device.getConfig().writableRegions)
    {
        const auto content = device.readFlash (region.start, region.length);
        appendBigEndian (image, region.start);
        appendBigEndian (image, region.length);

        if (content && !content->empty())
            image.write (content->data(), content->size());
    }

    return file.replaceWithData (image.getData(), image.getDataSize());
}

juce::File fileAt (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String hex (uint32_t value)
{
    return "0x" + juce::String::toHexString ((juce::int64)value).toUpperCase();
}

// One line per command, as "key=value" fields: command, productId, deviceId,
// replied (yes/no), error (the code reported, or -1), fault (the name of the
// injected fault, or none), and for writes address and length. A last line
// "ignored=N" counts the messages not addressed to the device, not decodable
// or not SysEx.
juce::String describeCommandLog (const EmulatedDevice& device)
{
    juce::String log;

    for (const auto& entry : device.getCommandLog())
    {
        log << "command=" << hex (entry.command) << " productId=" << hex (entry.productId)
            << " deviceId=" << hex (entry.deviceId) << " replied=" << (entry.replied ? "yes" : "no")
            << " error=" << entry.errorCode
            << " fault=" << (entry.fault ? DeviceEmulatorOptions::nameOf (*entry.fault) : "none");

        if (entry.command == DeviceProtocol::writeCommand && entry.payload.size() >= 6)
        {
            const auto& p = entry.payload;
            const auto address =
                (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | p[3];
            const auto length = (uint32_t (p[4]) << 8) | p[5];
            log << " address=" << hex (address) << " length=" << (int)length;
        }

        log << "\n";
    }

    log << "ignored=" << device.getIgnoredMessageCount() << "\n";
    return log;
}

// Waits for SIGTERM or SIGINT, or for the stream to end; true for a signal.
bool waitForStopSignal (RawMidiDeviceLink& link, const sigset_t& stopSignals)
{
    const timespec pollInterval{0, 100 * 1000 * 1000};

    while (!link.waitForEnd (0))
    {
        if (sigtimedwait (&stopSignals, nullptr, &pollInterval) > 0)
            return true;
    }

    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    DeviceEmulatorOptions options;
    std::unique_ptr<EmulatedDevice> device;

    try
    {
        options = DeviceEmulatorOptions::parse (arguments);
        device = std::make_unique<EmulatedDevice> (options.config);
    }
    catch (const std::invalid_argument& e)
    {
        std::cerr << "tarnfield-device-emulator: " << e.what() << "\n";
        return usageExitCode;
    }

    options.applyTo (*device);

    // Blocked before the link's thread exists, so that every thread inherits
    // the mask and the signals wait for sigtimedwait here.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGINT);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    juce::String error;
    auto link = RawMidiDeviceLink::open (*device, options.rawDevicePath, error);

    if (link == nullptr)
    {
        std::cerr << "tarnfield-device-emulator: " << error << "\n";
        return failedExitCode;
    }

    link->setDrainRate (options.drainBytesPerSecond);
    link->start();
    std::cout << "ready" << std::endl;

    const auto stoppedBySignal = waitForStopSignal (*link, stopSignals);
    link->stop();

    if (!stoppedBySignal)
        std::cerr << "tarnfield-device-emulator: " << link->getEndReason() << "\n";

    if (link->getDroppedSysexCount() > 0)
        std::cerr << "tarnfield-device-emulator: dropped " << link->getDroppedSysexCount()
                  << " SysEx messages that were cut short or too long\n";

    auto written = true;

    if (options.flashReportPath.isNotEmpty())
        written = writeFlashReport (*device, fileAt (options.flashReportPath)) && written;

    if (options.commandLogPath.isNotEmpty())
        written = fileAt (options.commandLogPath).replaceWithText (describeCommandLog (*device)) && written;

    if (!written)
        std::cerr << "tarnfield-device-emulator: cannot write the reports\n";

    return stoppedBySignal && written ? 0 : failedExitCode;
}
