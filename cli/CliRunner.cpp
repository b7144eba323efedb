#include "cli/CliRunner.h"

#include "catalogue/ImageIntegrity.h"
#include "cli/CliExitStatus.h"
#include "cli/CliProgressDisplay.h"
#include "cli/SysexTracePorts.h"
#include "cli/TargetsCatalogueReader.h"
#include "device/DeviceMatching.h"
#include "device/FirmwareProgrammer.h"
#include "device/UpdateStoppedException.h"
#include "platform/Sha256.h"
#include "reporting/OutcomeTexts.h"

#include <string>

#ifndef TARNFIELD_VERSION
#error "TARNFIELD_VERSION must give the program's version"
#endif

namespace
{
const char* const programName = "tarnfield-cli";

const char* const notAnImageText = "The downloaded file is not a firmware image";
const char* const finishingText =
    "The update is being finished; press Ctrl-C again to stop after the current "
    "block, leaving the device waiting in its update mode for a new update";
const char* const stoppedText =
    "The update was stopped after the current block; the device waits in its update mode, where it is found "
    "again, for a new update";

// The "outcome" of an update's JSON document, one per exit status.
const char* outcomeName (int exitStatus)
{
    switch (exitStatus)
    {
    case CliExitStatus::success:
        return "succeeded";
    case CliExitStatus::updateFailed:
        return "updateFailed";
    case CliExitStatus::usageError:
        return "usageError";
    case CliExitStatus::noDevicesFound:
        return "noDevicesFound";
    case CliExitStatus::noUpdateAvailable:
        return "noUpdateAvailable";
    case CliExitStatus::invalidTargetsFile:
        return "invalidTargetsFile";
    case CliExitStatus::noConnection:
        return "noConnection";
    default:
        break;
    }

    return "cancelled";
}

// The catalogue's entry for a local image file: the revision of the device's
// product whose SHA-256 is the file's, or else the one whose image URL ends in
// the file's name. Matching by name lets the catalogue's hash catch a file
// that was renamed over or damaged; a file found in neither way is checked by
// its signature only.
const RevisionInfo* findListedImage (const ProductInfo& product, const juce::MemoryBlock& image,
                                     const juce::String& fileName)
{
    const auto sha256 = Sha256::hexDigestOf (image.getData(), image.getSize());

    for (const auto& revision : product.revisions)
        if (revision.imageSha256.equalsIgnoreCase (sha256))
            return &revision;

    for (const auto& revision : product.revisions)
        if (revision.imageUrl.upToFirstOccurrenceOf ("?", false, false)
                .fromLastOccurrenceOf ("/", false, false)
                .fromLastOccurrenceOf ("\\", false, false) == fileName)
            return &revision;

    return nullptr;
}

// Counts a stop request only from the second Ctrl-C on: the first one while
// a device is written only explains what the second does.
class SecondRequestStops final : public UpdateStopRequest
{
public:
    explicit SecondRequestStops (const CliCancellation& requests)
        : cancellation (requests)
    {
    }

    bool isStopRequested() const override { return cancellation.getRequestCount() >= 2; }

private:
    const CliCancellation& cancellation;
};

// Removes a step's Ctrl-C listener when the step ends, however it ends.
struct ListenerScope
{
    CliCancellation& cancellation;
    ~ListenerScope() { cancellation.setListener ({}); }
};

// For as long as it lives, a Ctrl-C cancels the download (also one pressed
// before it began): the transfer stops at once, even while connecting.
class DownloadCancelledOnRequest
{
public:
    DownloadCancelledOnRequest (CliCancellation& requests, DownloadCanceller& canceller)
        : scope{requests}
    {
        requests.setListener ([&canceller] (int) { canceller.cancel(); });

        if (requests.getRequestCount() > 0)
            canceller.cancel();
    }

private:
    ListenerScope scope;
};

juce::var describeRevision (const RevisionInfo& revision)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", revision.version);
    object->setProperty ("releaseDate", revision.releaseDate);
    object->setProperty ("releaseNotesUrl", revision.releaseNotesUrl);
    return juce::var (object);
}
} // namespace

CliRunner::CliRunner (MidiPortSystem& portSystem, CliConsole streams, juce::StringArray sources,
                      CliCancellation& requests)
    : systemPorts (portSystem)
    , console (streams)
    , defaultSources (std::move (sources))
    , cancellation (requests)
{
}

int CliRunner::run (const juce::StringArray& arguments)
{
    juce::String errorText;
    const auto options = CliOptions::parse (arguments, errorText);

    if (!options.has_value())
        return fail (CliExitStatus::usageError, errorText);

    if (options->verbose)
        tracePorts = std::make_unique<SysexTracePorts> (systemPorts, console.err, errorStreamLock);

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
            console.out << "   " << OutcomeTexts::noUpdatesFound << std::endl;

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
    UpdateReport report;
    const auto status = runUpdate (options, report);

    if (options.json)
    {
        auto* document = new juce::DynamicObject();
        document->setProperty ("outcome", outcomeName (status));
        document->setProperty ("exitStatus", status);
        document->setProperty ("device", report.device);
        document->setProperty ("version", report.version);
        document->setProperty ("image", report.image.isEmpty() ? juce::var() : juce::var (report.image));
        document->setProperty ("error",
                               status == CliExitStatus::success ? juce::var() : juce::var (lastErrorText));
        document->setProperty ("instructions", report.instructions);
        printJson (juce::var (document));
    }

    return status;
}

int CliRunner::runUpdate (const CliOptions& options, UpdateReport& report)
{
    juce::MemoryBlock localImage;

    // A file that cannot be read is a mistake on the command line: found
    // before anything is scanned.
    if (options.imagePath.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.imagePath);
        report.image = file.getFullPathName();

        if (!file.existsAsFile() || file.getSize() > FileDownloader::maximumDownloadBytes ||
            !file.loadFileAsData (localImage))
            return fail (CliExitStatus::usageError, "cannot read the image file '" + options.imagePath + "'");
    }

    FoundDevices devices;
    const auto found = findDevices (options, devices);

    if (found != CliExitStatus::success)
        return found;

    const auto number = chooseDevice (options, (int)devices.size());

    if (number == 0)
        return CliExitStatus::usageError;

    auto* device = devices[(size_t)number - 1].get();
    report.device = describeDevice (*device, number);

    if (options.imagePath.isNotEmpty())
    {
        const auto file = juce::File (report.image);
        const auto* listed = findListedImage (device->getProduct(), localImage, file.getFileName());

        if (listed != nullptr)
            report.version = listed->version;

        const auto checked =
            checkImage (localImage, listed, "'" + options.imagePath + "' is not a firmware image");

        if (checked != CliExitStatus::success)
            return checked;

        const auto confirmed = confirm (*device, "the firmware image " + file.getFileName(), options);

        if (confirmed != CliExitStatus::success)
            return confirmed;

        return programDevice (*device, localImage, listed, options, report);
    }

    const RevisionInfo* revision = nullptr;

    if (options.version.isEmpty())
    {
        revision = findLatestNewerRevision (*device);

        if (revision == nullptr)
            return fail (CliExitStatus::noUpdateAvailable, OutcomeTexts::noUpdatesFound);
    }
    else
    {
        for (const auto* listed : buildVersionList (*device, false).value_or (VersionList()))
            if (listed->version == options.version)
                revision = listed;

        if (revision == nullptr)
            return fail (CliExitStatus::usageError, "the targets file lists no version " + options.version +
                                                        " for " + device->getProduct().name);
    }

    report.version = revision->version;
    report.image = revision->imageUrl;

    const auto confirmed = confirm (*device, "firmware version " + revision->version, options);

    if (confirmed != CliExitStatus::success)
        return confirmed;

    int downloaded = CliExitStatus::success;
    const auto image = download (*revision, downloaded);

    if (image == nullptr)
        return downloaded;

    const auto checked = checkImage (*image, revision, notAnImageText);

    if (checked != CliExitStatus::success)
        return checked;

    return programDevice (*device, *image, revision, options, report);
}

int CliRunner::findDevices (const CliOptions& options, FoundDevices& devices)
{
    const auto sources =
        options.targetsSource.isNotEmpty() ? juce::StringArray (options.targetsSource) : defaultSources;
    DownloadCanceller canceller;
    TargetsCatalogueReader::Outcome outcome;

    {
        const DownloadCancelledOnRequest cancelling (cancellation, canceller);
        outcome = TargetsCatalogueReader().read (sources, &canceller);
    }

    if (isCancelled())
        return fail (CliExitStatus::cancelled, OutcomeTexts::updateCancelled);

    switch (outcome.status)
    {
    case TargetsCatalogueReader::Outcome::Status::noDocument:
        return fail (CliExitStatus::noConnection, OutcomeTexts::unableToConnect);
    case TargetsCatalogueReader::Outcome::Status::invalid:
        return fail (CliExitStatus::invalidTargetsFile,
                     juce::String (OutcomeTexts::invalidTargetsFile) + ": " + outcome.errorText);
    case TargetsCatalogueReader::Outcome::Status::read:
        break;
    }

    // The scan's exchanges have short time limits of their own; a Ctrl-C
    // during it takes effect when it ends.
    devices = scanForDevices (outcome.catalogue, ports());

    if (isCancelled())
    {
        devices.clear();
        return fail (CliExitStatus::cancelled, OutcomeTexts::updateCancelled);
    }

    if (devices.empty())
        return fail (CliExitStatus::noDevicesFound, OutcomeTexts::noDevicesFound);

    return CliExitStatus::success;
}

int CliRunner::chooseDevice (const CliOptions& options, int foundCount)
{
    if (!options.deviceNumber.has_value() && foundCount > 1)
    {
        fail (CliExitStatus::usageError,
              juce::String (foundCount) + " devices found; choose one with --device N");
        return 0;
    }

    const auto number = options.deviceNumber.value_or (1);

    if (number > foundCount)
    {
        fail (CliExitStatus::usageError,
              "there is no device " + juce::String (number) + "; " + juce::String (foundCount) + " found");
        return 0;
    }

    return number;
}

int CliRunner::confirm (const MidiTargetDevice& device, const juce::String& whatIsWritten,
                        const CliOptions& options)
{
    const auto& instructions = device.getProduct().specialPreInstructions;

    if (options.confirmed)
    {
        if (instructions.isNotEmpty())
            printError (instructions);

        return CliExitStatus::success;
    }

    if (!console.inputIsTerminal)
        return fail (CliExitStatus::usageError,
                     "not updating without --yes when the input is not a terminal");

    console.out << "Are you sure you want to update the device: " << buildDeviceDisplayName (device) << " to "
                << whatIsWritten << "?" << std::endl
                << OutcomeTexts::settingsWarning << std::endl;

    if (instructions.isNotEmpty())
        console.out << instructions << std::endl;

    console.out << "Type \"yes\" to proceed: " << std::flush;

    std::string answer;
    std::getline (console.in, answer);

    // A Ctrl-C ends the question without an answer line.
    if (isCancelled())
        console.out << std::endl;

    if (juce::String (answer).trim() != "yes" || isCancelled())
        return fail (CliExitStatus::cancelled, OutcomeTexts::updateCancelled);

    return CliExitStatus::success;
}

std::unique_ptr<juce::MemoryBlock> CliRunner::download (const RevisionInfo& revision, int& exitStatus)
{
    struct ImageDownloader : FileDownloader
    {
    };

    DownloadCanceller canceller;
    std::unique_ptr<juce::MemoryBlock> image;

    {
        CliProgressDisplay display (console.err, errorStreamLock, redrawsProgress());
        display.printLine ("Downloading " + revision.imageUrl);

        const DownloadCancelledOnRequest cancelling (cancellation, canceller);
        image = ImageDownloader().downloadFile (
            revision.imageUrl,
            [] (void* context) { return static_cast<DownloadCanceller*> (context)->isCancelled(); },
            &canceller, &display, &canceller);
    }

    if (isCancelled())
    {
        exitStatus = fail (CliExitStatus::cancelled, OutcomeTexts::updateCancelled);
        return nullptr;
    }

    if (image == nullptr)
        exitStatus = fail (CliExitStatus::noConnection, OutcomeTexts::unableToConnect);

    return image;
}

int CliRunner::checkImage (const juce::MemoryBlock& image, const RevisionInfo* listed,
                           const juce::String& notAnImage)
{
    if (!hasFirmwareImageSignature (image))
        return fail (CliExitStatus::updateFailed,
                     juce::String (OutcomeTexts::updateFailed) + ": " + notAnImage);

    const auto mismatch = listed != nullptr ? describeImageMismatch (image, *listed) : juce::String();

    if (mismatch.isNotEmpty())
        return fail (CliExitStatus::updateFailed,
                     juce::String (OutcomeTexts::updateFailed) + ": " + mismatch);

    return CliExitStatus::success;
}

int CliRunner::programDevice (MidiTargetDevice& device, const juce::MemoryBlock& image,
                              const RevisionInfo* revision, const CliOptions& options, UpdateReport& report)
{
    // Every step before this one ends at a Ctrl-C; from here on the device is
    // being changed, and only a second press stops it.
    if (isCancelled())
        return fail (CliExitStatus::cancelled, OutcomeTexts::updateCancelled);

    const SecondRequestStops stopRequest (cancellation);

    try
    {
        CliProgressDisplay display (console.err, errorStreamLock, redrawsProgress());
        cancellation.setListener (
            [&display] (int count)
            {
                if (count == 1)
                    display.printLine (finishingText);
            });
        const ListenerScope listening{cancellation};

        juce::MemoryInputStream stream (image, false);
        FirmwareProgrammer (device).run (stream, &display, &display, &stopRequest);
    }
    catch (const UpdateStoppedException&)
    {
        return fail (CliExitStatus::cancelled, stoppedText);
    }
    catch (const std::exception& e)
    {
        return fail (CliExitStatus::updateFailed,
                     juce::String (OutcomeTexts::updateFailed) + ": " + e.what());
    }

    const auto instructions = revision != nullptr && revision->specialPostInstructions.isNotEmpty()
                                  ? revision->specialPostInstructions
                                  : juce::String (OutcomeTexts::readyToUse);
    report.instructions = instructions;

    if (!options.json)
        console.out << OutcomeTexts::updateSucceeded << std::endl << instructions << std::endl;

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
    object->setProperty ("inputPort", ports().getInputNames()[device.getInputIndex()]);
    object->setProperty ("outputPort", ports().getOutputNames()[device.getOutputIndex()]);
    return juce::var (object);
}

juce::String CliRunner::describePorts (const MidiTargetDevice& device)
{
    return "in: " + ports().getInputNames()[device.getInputIndex()] +
           ", out: " + ports().getOutputNames()[device.getOutputIndex()];
}

void CliRunner::printJson (const juce::var& document)
{
    console.out << juce::JSON::toString (document) << std::endl;
}

void CliRunner::printError (const juce::String& text)
{
    const std::lock_guard<std::recursive_mutex> guard (errorStreamLock);
    console.err << text << std::endl;
}

int CliRunner::fail (int exitStatus, const juce::String& text)
{
    lastErrorText = text;
    printError (juce::String (programName) + ": " + text);
    return exitStatus;
}

bool CliRunner::redrawsProgress() const noexcept
{
    // Trace lines would break a line being redrawn, every block, so a traced
    // run shows its progress as plain lines.
    return console.errorIsTerminal && tracePorts == nullptr;
}

bool CliRunner::isCancelled() const noexcept
{
    return cancellation.getRequestCount() > 0;
}

MidiPortSystem& CliRunner::ports() noexcept
{
    return tracePorts != nullptr ? *tracePorts : systemPorts;
}
