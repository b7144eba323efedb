/*
 * Runs one tarnfield-cli command. It parses the arguments, reads the targets catalogue and scans
 * the MIDI ports for devices; then it lists them, lists the versions each is offered, or confirms,
 * downloads, checks and writes an image into one of them. Failures are reported through fail,
 * which prints the message on standard error and keeps it in lastErrorText for the JSON document
 * that printJson writes on standard output. Ctrl-C requests reach each step through a listener set
 * on the shared CliCancellation for that step's length: before writing, one request cancels; while
 * writing, only a second one stops. With --verbose, all port access goes through a tracing
 * wrapper, and progress is then shown as plain lines.
 */
#include "cli/CliRunner.h"

#include "catalogue/ImageIntegrity.h"
#include "catalogue/LocalFileCheck.h"
#include "cli/CliExitStatus.h"
#include "cli/CliProgressDisplay.h"
#include "cli/JsonText.h"
#include "cli/SysexTracePorts.h"
#include "cli/TargetsCatalogueReader.h"
#include "cli/TerminalText.h"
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
// Prefixes every error line that fail prints, and the --version output.
const char* const programName = "tarnfield-cli";

const char* const notAnImageText = "The downloaded file is not a firmware image";
// Printed by programDevice's listener at the first Ctrl-C while a device is written.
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
    // The catalogue's hash is compared without regard to case, so upper- or lower-case hex in the
    // targets file both match.
    const auto sha256 = Sha256::hexDigestOf (image.getData(), image.getSize());

    for (const auto& revision : product.revisions)
        if (revision.imageSha256.equalsIgnoreCase (sha256))
            return &revision;

    // The file name part of the URL: the query is dropped, then everything up to the last '/' and
    // the last '\\'. So ".../fw/unit-2.1.syx?dl=1" gives "unit-2.1.syx", which must equal fileName
    // exactly, case included.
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

    // True from the second request on; the first only makes programDevice's listener print
    // finishingText.
    bool isStopRequested() const override
    {
        return cancellation.getRequestCount() >= CliCancellation::stopCount;
    }

private:
    const CliCancellation& cancellation;
};

// Removes a step's Ctrl-C listener when the step ends, however it ends.
struct ListenerScope
{
    CliCancellation& cancellation;
    // setListener waits for a running call and calls no one afterwards, so what the removed
    // listener captured may be destroyed right after this.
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
        // The canceller is captured by reference, so this object must die before it; findDevices
        // and download keep it in an inner block for that reason.
        requests.setListener ([&canceller] (int) { canceller.cancel(); });

        // A request made before the listener was set would never reach it, so a count already
        // above zero cancels at once.
        if (requests.getRequestCount() > 0)
            canceller.cancel();
    }

private:
    ListenerScope scope;
};

// A catalogue's or a device's text as the terminal shows it.
juce::String shown (const juce::String& text)
{
    return TerminalText::escapeControls (text);
}

// Instructions are written to be read over several lines.
juce::String shownOverLines (const juce::String& text)
{
    return TerminalText::escapeControls (text, TerminalText::LineBreaks::kept);
}

// The targets source as the command line gave it: a path without a scheme is
// a file, relative to the working directory.
juce::String resolveTargetsSource (const juce::String& source)
{
    // A source FileDownloader takes as a local path, or one with "://" or "file:", is kept as is;
    // anything else, such as "my/targets.xml", becomes a full path under the working directory.
    if (FileDownloader::isLocalPath (source) || source.contains ("://") ||
        source.startsWithIgnoreCase ("file:"))
        return source;

    return juce::File::getCurrentWorkingDirectory().getChildFile (source).getFullPathName();
}

// The file a targets source names, or none for a web address.
std::optional<juce::File> localFileOf (const juce::String& source)
{
    if (FileDownloader::isLocalPath (source))
        return juce::File (source);

    // A "file:" address is turned into the file it names; any other address yields nothing.
    const auto url = juce::URL::createWithoutParsing (source);

    if (url.isLocalFile())
        return url.getLocalFile();

    return std::nullopt;
}

// Why the targets source the command line named gave no document.
juce::String describeUnreadSource (const juce::String& source)
{
    const auto file = localFileOf (source);

    if (!file.has_value())
        return OutcomeTexts::unableToConnect;

    // An empty problem means the file itself could be read, so the message blames its content.
    const auto problem = LocalFileCheck::findProblem (*file);
    return "cannot read the targets file '" + file->getFullPathName() +
           "': " + (problem.isNotEmpty() ? problem : juce::String ("it is a web page, not a targets file"));
}

juce::var describeRevision (const RevisionInfo& revision)
{
    // The var takes over the reference-counted object, so no delete is needed.
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", revision.version);
    object->setProperty ("releaseDate", revision.releaseDate);
    object->setProperty ("releaseNotesUrl", revision.releaseNotesUrl);
    return juce::var (object);
}
} // namespace

CliRunner::CliRunner (MidiPortSystem& portSystem, CliConsole streams, juce::StringArray sources,
                      CliCancellation& requests, TargetsSignatureCheck check)
    : systemPorts (portSystem)
    , console (streams)
    , defaultSources (std::move (sources))
    , cancellation (requests)
    , signatureCheck (std::move (check))
{
}

int CliRunner::run (const juce::StringArray& arguments)
{
    juce::String errorText;
    const auto options = CliOptions::parse (arguments, errorText);

    if (!options.has_value())
        return fail (CliExitStatus::usageError, errorText);

    // Made before any command runs, so the scan and the writing both go through the trace when
    // ports() is used.
    if (options->verbose)
        tracePorts = std::make_unique<SysexTracePorts> (systemPorts, console.err, errorStreamLock);

    switch (options->command)
    {
    case CliOptions::Command::help:
        console.out << CliOptions::helpText();
        return CliExitStatus::success;
    case CliOptions::Command::showVersion:
        // The version line is followed by the rule the targets signature check applies.
        console.out << programName << " " << TARNFIELD_VERSION << std::endl
                    << signatureCheck.describeRule() << std::endl;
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

    // findDevices leaves devices empty when it fails, so JSON mode still prints a document: an
    // empty device list, the exit status and the error.
    if (options.json)
    {
        juce::Array<juce::var> entries;

        for (size_t i = 0; i < devices.size(); ++i)
            entries.add (describeDevice (*devices[i], (int)i + 1));

        auto* document = new juce::DynamicObject();
        document->setProperty ("devices", entries);
        printJson (juce::var (document), found);
    }
    else
    {
        for (size_t i = 0; i < devices.size(); ++i)
            console.out << (i + 1) << "  " << shown (buildDeviceDisplayName (*devices[i])) << "  ["
                        << shown (describePorts (*devices[i])) << "]" << std::endl;
    }

    return found;
}

int CliRunner::check (const CliOptions& options)
{
    FoundDevices devices;
    const auto found = findDevices (options, devices);
    bool anyOffered = false;
    juce::Array<juce::var> entries;

    for (size_t i = 0; i < devices.size(); ++i)
    {
        const auto& device = *devices[i];
        const auto versions = buildVersionList (device, !options.allVersions);
        juce::Array<juce::var> offered;

        if (!options.json)
            console.out << (i + 1) << "  " << shown (buildDeviceDisplayName (device)) << std::endl;

        // A device may have no version list at all; it is then shown with no versions offered.
        if (versions.has_value())
        {
            for (const auto* revision : *versions)
            {
                anyOffered = true;
                offered.add (describeRevision (*revision));

                if (!options.json)
                    console.out << "   " << shown (revision->version) << "  released "
                                << shown (revision->releaseDate)
                                << "  notes: " << shown (revision->releaseNotesUrl) << std::endl;
            }
        }

        if (!options.json && offered.isEmpty())
            console.out << "   " << OutcomeTexts::noUpdatesFound << std::endl;

        auto entry = describeDevice (device, (int)i + 1);
        entry.getDynamicObject()->setProperty ("versions", offered);
        entries.add (entry);
    }

    auto status = found;

    // The status changes only when devices were found, yet none was offered anything.
    // lastErrorText is set without fail, so nothing goes to standard error, but the JSON error
    // field still carries the text.
    if (found == CliExitStatus::success && !anyOffered)
    {
        status = CliExitStatus::noUpdateAvailable;
        lastErrorText = OutcomeTexts::noUpdatesFound;
    }

    if (options.json)
    {
        auto* document = new juce::DynamicObject();
        document->setProperty ("allVersions", options.allVersions);
        document->setProperty ("devices", entries);
        printJson (juce::var (document), status);
    }

    return status;
}

int CliRunner::update (const CliOptions& options)
{
    UpdateReport report;
    const auto status = runUpdate (options, report);

    if (options.json)
    {
        auto* document = new juce::DynamicObject();
        // Properties keep the place they were first set in: printJson fills
        // in the exit status and the error where a reader looks for them.
        document->setProperty ("outcome", outcomeName (status));
        document->setProperty ("exitStatus", {});
        document->setProperty ("device", report.device);
        document->setProperty ("version", report.version);
        // A run without an image file or chosen revision gives null rather than an empty string.
        document->setProperty ("image", report.image.isEmpty() ? juce::var() : juce::var (report.image));
        document->setProperty ("error", {});
        document->setProperty ("instructions", report.instructions);
        printJson (juce::var (document), status);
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
        // report.image holds the full path even when reading fails, so the JSON document names the
        // file that was tried.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.imagePath);
        report.image = file.getFullPathName();

        auto problem = LocalFileCheck::findProblem (file);

        // The size is checked before loading, so a file too large to be any download is refused
        // without being read into memory.
        if (problem.isEmpty() && file.getSize() > FileDownloader::maximumDownloadBytes)
            problem = "it is larger than any firmware image";

        if (problem.isEmpty() && !file.loadFileAsData (localImage))
            problem = "it could not be read to its end";

        if (problem.isNotEmpty())
            return fail (CliExitStatus::usageError,
                         "cannot read the image file '" + options.imagePath + "': " + problem);
    }

    FoundDevices devices;
    const auto found = findDevices (options, devices);

    if (found != CliExitStatus::success)
        return found;

    // chooseDevice has already reported the reason when it returns 0; its numbers start at 1,
    // hence the - 1 below.
    const auto number = chooseDevice (options, (int)devices.size());

    if (number == 0)
        return CliExitStatus::usageError;

    auto* device = devices[(size_t)number - 1].get();
    report.device = describeDevice (*device, number);

    if (options.imagePath.isNotEmpty())
    {
        // Built from report.image, the full path resolved above, so the file name is the one the
        // catalogue entry is matched against.
        const auto file = juce::File (report.image);
        const auto* listed = findListedImage (device->getProduct(), localImage, file.getFileName());

        if (listed != nullptr)
            report.version = listed->version;

        // The image is checked before the question, so a bad file is refused without asking
        // anything.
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

    // Without --version the latest newer revision is taken, and having none is its own exit
    // status.
    if (options.version.isEmpty())
    {
        revision = findLatestNewerRevision (*device);

        if (revision == nullptr)
            return fail (CliExitStatus::noUpdateAvailable, OutcomeTexts::noUpdatesFound);
    }
    else
    {
        // Two revisions with the same version text: the first, as the latest newer one would be.
        for (const auto* listed : buildVersionList (*device, false).value_or (VersionList()))
        {
            if (listed->version == options.version)
            {
                revision = listed;
                break;
            }
        }

        if (revision == nullptr)
            return fail (CliExitStatus::usageError, "the targets file lists no version " + options.version +
                                                        " for " + device->getProduct().name);
    }

    report.version = revision->version;
    // For a catalogue update, the image reported is the revision's URL.
    report.image = revision->imageUrl;

    // The question comes before the download, so declining fetches nothing.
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
    // An explicit --targets gives a single resolved source, which describeUnreadSource later reads
    // back as sources[0].
    const auto sources = options.targetsSource.isNotEmpty()
                             ? juce::StringArray (resolveTargetsSource (options.targetsSource))
                             : defaultSources;
    DownloadCanceller canceller;
    TargetsCatalogueReader::Outcome outcome;

    {
        // Kept in an inner block, so the listener is removed before canceller goes out of scope.
        const DownloadCancelledOnRequest cancelling (cancellation, canceller);
        outcome = TargetsCatalogueReader (signatureCheck).read (sources, &canceller);
    }

    // Checked before the outcome, so a Ctrl-C reports cancellation even when the catalogue was
    // read.
    if (isCancelled())
        return fail (CliExitStatus::cancelled, OutcomeTexts::updateCancelled);

    switch (outcome.status)
    {
    case TargetsCatalogueReader::Outcome::Status::noDocument:
        if (outcome.errorText.isNotEmpty())
            return fail (CliExitStatus::noConnection, shown (outcome.errorText));

        return fail (CliExitStatus::noConnection, options.targetsSource.isNotEmpty()
                                                      ? describeUnreadSource (sources[0])
                                                      : juce::String (OutcomeTexts::unableToConnect));
    case TargetsCatalogueReader::Outcome::Status::invalid:
        return fail (CliExitStatus::invalidTargetsFile,
                     juce::String (OutcomeTexts::invalidTargetsFile) + ": " + outcome.errorText);
    case TargetsCatalogueReader::Outcome::Status::read:
        break;
    }

    // A Ctrl-C during the scan takes effect once the exchange in progress has
    // ended, which its short time limit bounds.
    devices = scanForDevices (outcome.catalogue, ports(), [this] { return isCancelled(); });

    if (isCancelled())
    {
        // Devices found before the cancel are dropped, so callers see an empty list on every
        // failure.
        devices.clear();
        return fail (CliExitStatus::cancelled, OutcomeTexts::updateCancelled);
    }

    if (devices.empty())
    {
        // An empty text means a MIDI system exists and simply no device answered.
        const auto missing = ports().describeMissingMidiSystem();
        return fail (CliExitStatus::noDevicesFound,
                     missing.isEmpty() ? juce::String (OutcomeTexts::noDevicesFound)
                                       : OutcomeTexts::noDevicesFound +
                                             juce::String (": no MIDI system is available: ") + missing);
    }

    return CliExitStatus::success;
}

// Returns the 1-based device number, or 0 after reporting why. Three devices and no --device
// fails; one device and no --device gives 1; --device 4 with 2 found reports "there is no device
// 4; 2 found".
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

    // With --yes nothing is asked, but the product's instructions for before the update are still
    // shown on standard error.
    if (options.confirmed)
    {
        if (instructions.isNotEmpty())
            printError (shownOverLines (instructions));

        return CliExitStatus::success;
    }

    if (!console.inputIsTerminal)
        return fail (CliExitStatus::usageError,
                     "not updating without --yes when the input is not a terminal");

    // The question is for the person at the terminal, so it goes where status
    // lines go: standard output may be a file that only results belong in.
    {
        // Held for the whole prompt so that trace lines from other threads cannot fall between its
        // parts.
        const std::lock_guard<std::recursive_mutex> guard (errorStreamLock);
        console.err << "Are you sure you want to update the device: "
                    << shown (buildDeviceDisplayName (device)) << " to " << shown (whatIsWritten) << "?"
                    << std::endl
                    << OutcomeTexts::settingsWarning << std::endl;

        if (instructions.isNotEmpty())
            console.err << shownOverLines (instructions) << std::endl;

        console.err << "Type \"yes\" to proceed: " << std::flush;
    }

    // At end of input, or when the read is ended by a Ctrl-C, answer stays empty and the update is
    // cancelled below.
    std::string answer;
    std::getline (console.in, answer);

    // A Ctrl-C ends the question without an answer line.
    if (isCancelled())
        printError ({});

    // Only "yes" after trimming proceeds; "YES" or "y" cancels, and so does a Ctrl-C even after
    // "yes" was typed.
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
    juce::String refusal;

    {
        // The display lives in this block so that its destructor ends an open progress line before
        // any error is printed.
        CliProgressDisplay display (console.err, errorStreamLock, redrawsProgress());
        display.printLine ("Downloading " + shown (revision.imageUrl));

        const DownloadCancelledOnRequest cancelling (cancellation, canceller);
        // The cancel check gets the canceller back through its void* context.
        image = ImageDownloader().downloadFile (
            revision.imageUrl,
            [] (void* context) { return static_cast<DownloadCanceller*> (context)->isCancelled(); },
            &canceller, &display, &canceller, &refusal);
    }

    // Cancellation is reported even if an image arrived.
    if (isCancelled())
    {
        exitStatus = fail (CliExitStatus::cancelled, OutcomeTexts::updateCancelled);
        return nullptr;
    }

    // The downloader's own refusal text, when it gives one, replaces the general connection
    // message.
    if (image == nullptr)
        exitStatus =
            fail (CliExitStatus::noConnection,
                  refusal.isNotEmpty() ? shown (refusal) : juce::String (OutcomeTexts::unableToConnect));

    return image;
}

int CliRunner::checkImage (const juce::MemoryBlock& image, const RevisionInfo* listed,
                           const juce::String& notAnImage)
{
    // The signature is checked first; the size and SHA-256 comparison applies only when the
    // catalogue lists this image.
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

    // Replaces isCancelled from here on: the first request no longer counts.
    const SecondRequestStops stopRequest (cancellation);

    try
    {
        CliProgressDisplay display (console.err, errorStreamLock, redrawsProgress());
        // Only the first request prints; from the second on, the programmer sees stopRequest and
        // stops after its current block.
        cancellation.setListener (
            [&display] (int count)
            {
                if (count == 1)
                    display.printLine (finishingText);
            });
        // Declared after display, so it is destroyed first and the listener is removed before the
        // display it uses goes away.
        const ListenerScope listening{cancellation};

        // The stream reads image in place, which outlives it.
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

    // A revision's own post-update text, when it has one, replaces the general ready-to-use text;
    // a local image not in the catalogue gets the general text.
    const auto instructions = revision != nullptr && revision->specialPostInstructions.isNotEmpty()
                                  ? revision->specialPostInstructions
                                  : juce::String (OutcomeTexts::readyToUse);
    report.instructions = instructions;

    // In JSON mode the instructions appear only in the document.
    if (!options.json)
        console.out << OutcomeTexts::updateSucceeded << std::endl
                    << shownOverLines (instructions) << std::endl;

    return CliExitStatus::success;
}

juce::var CliRunner::describeDevice (const MidiTargetDevice& device, int number)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("number", number);
    object->setProperty ("product", device.getProduct().name);
    object->setProperty ("deviceName", device.getDeviceName());
    object->setProperty ("displayName", buildDeviceDisplayName (device));
    // A device waiting in update mode has its firmware version given as null.
    object->setProperty ("waitingForUpdate", device.isWaitingForUpdate());
    object->setProperty ("firmwareVersion",
                         device.isWaitingForUpdate() ? juce::var() : juce::var (device.getFirmwareVersion()));
    // The indices come from the scan, which used ports(), so the names are looked up in the same
    // port lists.
    object->setProperty ("inputPort", ports().getInputNames()[device.getInputIndex()]);
    object->setProperty ("outputPort", ports().getOutputNames()[device.getOutputIndex()]);
    return juce::var (object);
}

juce::String CliRunner::describePorts (const MidiTargetDevice& device)
{
    return "in: " + ports().getInputNames()[device.getInputIndex()] +
           ", out: " + ports().getOutputNames()[device.getOutputIndex()];
}

void CliRunner::printJson (const juce::var& document, int exitStatus)
{
    auto* object = document.getDynamicObject();
    // Fills the placeholders the callers set, keeping their place in the output; error is null on
    // success.
    object->setProperty ("exitStatus", exitStatus);
    object->setProperty ("error",
                         exitStatus == CliExitStatus::success ? juce::var() : juce::var (lastErrorText));
    // Flushed so that the document is written out before the program exits.
    console.out << JsonText::toText (document) << "\n" << std::flush;
}

void CliRunner::printError (const juce::String& text)
{
    const std::lock_guard<std::recursive_mutex> guard (errorStreamLock);
    console.err << text << std::endl;
}

int CliRunner::fail (int exitStatus, const juce::String& text)
{
    // Keeps the unescaped text for JSON; only the copy on standard error has its control
    // characters escaped.
    lastErrorText = text;
    printError (juce::String (programName) + ": " + shown (text));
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
    // Any request counts here, even the first; programDevice uses SecondRequestStops instead.
    return cancellation.getRequestCount() > 0;
}

MidiPortSystem& CliRunner::ports() noexcept
{
    // The tracing ports when --verbose made them, else the system's.
    return tracePorts != nullptr ? *tracePorts : systemPorts;
}
