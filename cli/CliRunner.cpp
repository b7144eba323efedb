#include "cli/CliRunner.h"

#include "catalogue/ImageIntegrity.h"
#include "cli/CliExitStatus.h"
#include "cli/StreamStatusReporter.h"
#include "cli/TargetsCatalogueReader.h"
#include "device/DeviceMatching.h"

#include <string>

#ifndef TARNFIELD_VERSION
#error "TARNFIELD_VERSION must give the program's version"
#endif

namespace
{
const char* const programName = "tarnfield-cli";

// The wizard's texts, so that both front ends tell the user the same.
const char* const noDevicesText = "No supported devices were detected";
const char* const noUpdatesText = "Your device's firmware is already up to date";
const char* const unableToConnectText = "A server connection could not be established";
const char* const invalidTargetsText = "The downloaded targets file is corrupt or invalid";
const char* const updateFailedText = "A failure occurred while updating the device's firmware";
const char* const cancelledText = "The update process was aborted";
const char* const succeededText = "The update completed successfully";
const char* const readyToUseText = "Your device is now ready to use";
const char* const warningText = "WARNING: All user presets and settings may be erased!";
const char* const notAnImageText = "The downloaded file is not a firmware image";

juce::var describeRevision (const RevisionInfo& revision)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", revision.version);
    object->setProperty ("releaseDate", revision.releaseDate);
    object->setProperty ("releaseNotesUrl", revision.releaseNotesUrl);
    return juce::var (object);
}
} // namespace

CliRunner::CliRunner (MidiPortSystem& portSystem, CliConsole streams, juce::StringArray sources)
    : ports (portSystem)
    , console (streams)
    , defaultSources (std::move (sources))
{
}

int CliRunner::run (const juce::StringArray& arguments)
{
    juce::String errorText;
    const auto options = CliOptions::parse (arguments, errorText);

    if (!options.has_value())
        return fail (CliExitStatus::usageError, errorText);

    switch (options->command)
    {
    case CliOptions::Command::help:
        console.out << CliOptions::helpText();
        return CliExitStatus::success;
    case CliOptions::Command::showVersion:
        console.out << programName << " " << TARNFIELD_VERSION << std::endl;
        return CliExitStatus::success;
    case CliOptions::Command::list:
        return list (*options);
    case CliOptions::Command::check:
        return check (*options);
    case CliOptions::Command::update:
        break;
    }

    return update (*options);
}

int CliRunner::list (const CliOptions& options)
{
    FoundDevices devices;
    const auto found = findDevices (options, devices);

    if (found != CliExitStatus::success && found != CliExitStatus::noDevicesFound)
        return found;

    if (options.json)
    {
        juce::Array<juce::var> entries;

        for (size_t i = 0; i < devices.size(); ++i)
            entries.add (describeDevice (*devices[i], (int)i + 1));

        auto* document = new juce::DynamicObject();
        document->setProperty ("devices", entries);
        printJson (juce::var (document));
    }
    else
    {
        for (size_t i = 0; i < devices.size(); ++i)
            console.out << (i + 1) << "  " << buildDeviceDisplayName (*devices[i]) << "  ["
                        << describePorts (*devices[i]) << "]" << std::endl;
    }

    return found;
}

int CliRunner::check (const CliOptions& options)
{
    FoundDevices devices;
    const auto found = findDevices (options, devices);

    if (found != CliExitStatus::success && found != CliExitStatus::noDevicesFound)
        return found;

    bool anyOffered = false;
    juce::Array<juce::var> entries;

    for (size_t i = 0; i < devices.size(); ++i)
    {
        const auto& device = *devices[i];
        const auto versions = buildVersionList (device, !options.allVersions);
        juce::Array<juce::var> offered;

        if (!options.json)
            console.out << (i + 1) << "  " << buildDeviceDisplayName (device) << std::endl;

        if (versions.has_value())
        {
            for (const auto* revision : *versions)
            {
                anyOffered = true;
                offered.add (describeRevision (*revision));

                if (!options.json)
                    console.out << "   " << revision->version << "  released " << revision->releaseDate
                                << "  notes: " << revision->releaseNotesUrl << std::endl;
            }
        }

        if (!options.json && offered.isEmpty())
            console.out << "   " << noUpdatesText << std::endl;

        auto entry = describeDevice (device, (int)i + 1);
        entry.getDynamicObject()->setProperty ("versions", offered);
        entries.add (entry);
    }

    if (options.json)
    {
        auto* document = new juce::DynamicObject();
        document->setProperty ("allVersions", options.allVersions);
        document->setProperty ("devices", entries);
        printJson (juce::var (document));
    }

    if (found != CliExitStatus::success)
        return found;

    return anyOffered ? CliExitStatus::success : CliExitStatus::noUpdateAvailable;
}

int CliRunner::update (const CliOptions& options)
{
    FoundDevices devices;
    const auto found = findDevices (options, devices);

    if (found != CliExitStatus::success)
        return found;

    if (!options.deviceNumber.has_value() && devices.size() > 1)
        return fail (CliExitStatus::usageError,
                     juce::String ((int)devices.size()) + " devices found; choose one with --device N");

    const auto number = options.deviceNumber.value_or (1);

    if (number > (int)devices.size())
        return fail (CliExitStatus::usageError, "there is no device " + juce::String (number) + "; " +
                                                    juce::String ((int)devices.size()) + " found");

    auto& device = *devices[(size_t)number - 1];
    const RevisionInfo* revision = nullptr;

    if (options.version.isEmpty())
    {
        revision = findLatestNewerRevision (device);

        if (revision == nullptr)
            return fail (CliExitStatus::noUpdateAvailable, noUpdatesText);
    }
    else
    {
        for (const auto* listed : buildVersionList (device, false).value_or (VersionList()))
            if (listed->version == options.version)
                revision = listed;

        if (revision == nullptr)
            return fail (CliExitStatus::usageError, "the targets file lists no version " + options.version +
                                                        " for " + device.getProduct().name);
    }

    if (!options.confirmed)
    {
        if (!console.inputIsTerminal)
            return fail (CliExitStatus::usageError,
                         "not updating without --yes when the input is not a terminal");

        if (!askForConfirmation (device, *revision))
            return fail (CliExitStatus::cancelled, cancelledText);
    }
    else if (device.getProduct().specialPreInstructions.isNotEmpty())
    {
        console.err << device.getProduct().specialPreInstructions << std::endl;
    }

    return programDevice (device, *revision);
}

int CliRunner::findDevices (const CliOptions& options, FoundDevices& devices)
{
    const auto sources =
        options.targetsSource.isNotEmpty() ? juce::StringArray (options.targetsSource) : defaultSources;
    const auto outcome = TargetsCatalogueReader().read (sources);

    switch (outcome.status)
    {
    case TargetsCatalogueReader::Outcome::Status::noDocument:
        return fail (CliExitStatus::noConnection, unableToConnectText);
    case TargetsCatalogueReader::Outcome::Status::invalid:
        return fail (CliExitStatus::invalidTargetsFile,
                     juce::String (invalidTargetsText) + ": " + outcome.errorText);
    case TargetsCatalogueReader::Outcome::Status::read:
        break;
    }

    devices = scanForDevices (outcome.catalogue, ports);

    if (devices.empty())
        return fail (CliExitStatus::noDevicesFound, noDevicesText);

    return CliExitStatus::success;
}

bool CliRunner::askForConfirmation (const MidiTargetDevice& device, const RevisionInfo& revision)
{
    console.out << "Are you sure you want to update the device: " << buildDeviceDisplayName (device)
                << " to firmware version " << revision.version << "?" << std::endl
                << warningText << std::endl;

    const auto& instructions = device.getProduct().specialPreInstructions;

    if (instructions.isNotEmpty())
        console.out << instructions << std::endl;

    console.out << "Type \"yes\" to proceed: " << std::flush;

    std::string answer;
    std::getline (console.in, answer);
    return juce::String (answer).trim() == "yes";
}

int CliRunner::programDevice (MidiTargetDevice& device, const RevisionInfo& revision)
{
    // Byte counts per chunk would flood the terminal; the image is small.
    struct QuietDownloader : FileDownloader
    {
    };

    console.err << "Downloading " << revision.imageUrl << std::endl;
    const auto image = QuietDownloader().downloadFile (revision.imageUrl, nullptr, nullptr, nullptr);

    if (image == nullptr)
        return fail (CliExitStatus::noConnection, unableToConnectText);

    if (!hasFirmwareImageSignature (*image))
        return fail (CliExitStatus::updateFailed, juce::String (updateFailedText) + ": " + notAnImageText);

    const auto mismatch = describeImageMismatch (*image, revision);

    if (mismatch.isNotEmpty())
        return fail (CliExitStatus::updateFailed, juce::String (updateFailedText) + ": " + mismatch);

    StreamStatusReporter status (console.err);

    try
    {
        juce::MemoryInputStream stream (*image, false);
        device.updateFirmware (stream, &status, nullptr);
    }
    catch (const std::exception& e)
    {
        return fail (CliExitStatus::updateFailed, juce::String (updateFailedText) + ": " + e.what());
    }

    console.out << succeededText << std::endl
                << (revision.specialPostInstructions.isNotEmpty() ? revision.specialPostInstructions
                                                                  : juce::String (readyToUseText))
                << std::endl;
    return CliExitStatus::success;
}

juce::var CliRunner::describeDevice (const MidiTargetDevice& device, int number)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("number", number);
    object->setProperty ("product", device.getProduct().name);
    object->setProperty ("deviceName", device.getDeviceName());
    object->setProperty ("displayName", buildDeviceDisplayName (device));
    object->setProperty ("waitingForUpdate", device.isWaitingForUpdate());
    object->setProperty ("firmwareVersion",
                         device.isWaitingForUpdate() ? juce::var() : juce::var (device.getFirmwareVersion()));
    object->setProperty ("inputPort", ports.getInputNames()[device.getInputIndex()]);
    object->setProperty ("outputPort", ports.getOutputNames()[device.getOutputIndex()]);
    return juce::var (object);
}

juce::String CliRunner::describePorts (const MidiTargetDevice& device)
{
    return "in: " + ports.getInputNames()[device.getInputIndex()] +
           ", out: " + ports.getOutputNames()[device.getOutputIndex()];
}

void CliRunner::printJson (const juce::var& document)
{
    console.out << juce::JSON::toString (document) << std::endl;
}

int CliRunner::fail (int exitStatus, const juce::String& text)
{
    console.err << programName << ": " << text << std::endl;
    return exitStatus;
}
