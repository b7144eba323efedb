/*
 * Drives the whole update wizard through a table of faults in the emulated device, the loopback
 * server, the targets file and the image, and checks the results page each fault ends on. Each
 * FaultRow names a Breakage, a Walk and the expected caption and details. arrange applies the
 * Breakage to a plugged device and the fixture's files before makeWizard, and the test then walks
 * as far as the row says. Rows that succeed also compare the device's flash with the expected
 * image, and every row ends by checking that no device port is left open.
 */
#include "UpdateWizardFixture.h"

#include "device/CommHostException.h"
#include "device/CommTargetException.h"
#include "device/DeviceProtocol.h"
#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace UpdateWizardFixture;

namespace
{
using Fault = EmulatedDevice::Fault;

// How far the user gets before the fault decides the outcome.
enum class Walk
{
    // "Next >" on the welcome page: the targets file and the scan.
    checkForUpdates,
    // Through the confirmation to the download and the programming.
    update,
    // As update, and "Cancel" once the image download is under way.
    updateThenCancelDownload
};

// What the fault matrix can change about the road to an update; everything
// left empty is the good default: one Quenby device on "Emulated MIDI 1",
// a local targets file that lists it with a newer revision, a good image.
struct Breakage
{
    // Runs on the plugged device before the wizard is made, to add faults or change replies. Rows
    // fill these fields in order, so {{}, {}, "/status/404"} sets targetsPath and {{}, {}, {},
    // path} sets imagePath.
    std::function<void (EmulatedDevice&)> device = {};
    // The targets file's text instead of the good one.
    juce::String catalogueText = {};
    // A targets URL on the loopback server, tried after a missing local file.
    juce::String targetsPath = {};
    // An image URL on the loopback server instead of the local image file.
    juce::String imagePath = {};
    // The image file's bytes instead of the good image.
    std::function<juce::MemoryBlock()> image = {};
};

struct FaultRow
{
    std::string name;
    Breakage breakage;
    Walk walk;
    // The results page's caption text, compared with one of the constants below as exact text.
    const char* caption;
    // Empty together with the invalidTargets caption means only the caption is checked.
    juce::String details;
    // For an update that succeeds, the image the flash must now hold over
    // every writable region; the fixture's image when empty.
    std::function<juce::MemoryBlock()> expectedFlash = {};
};

void PrintTo (const FaultRow& row, std::ostream* os)
{
    *os << row.name;
}

const char* const failed = "Update Failed";
const char* const cancelled = "Update Cancelled";
const char* const noDevices = "No Devices Were Found";
const char* const unableToConnect = "Unable to Connect";
const char* const invalidTargets = "Invalid Targets File";
const char* const succeeded = "Update Succeeded";

// The details text that every successful row expects.
juce::String readyToUse()
{
    return "Your device is now ready to use";
}

// Pairs each caption with the description line the results page shows under it; an unknown caption
// yields an empty string.
juce::String descriptionOf (const juce::String& caption)
{
    const std::pair<const char*, const char*> descriptions[] = {
        {failed, "A failure occurred while updating the device's firmware"},
        {cancelled, "The update process was aborted"},
        {noDevices, "No supported devices were detected"},
        {unableToConnect, "A server connection could not be established"},
        {invalidTargets, "The downloaded targets file is corrupt or invalid"},
        {succeeded, "The update completed successfully"}};

    for (const auto& [text, description] : descriptions)
        if (caption == text)
            return description;

    return {};
}

// Takes the text from the exception class itself, so the expected details follow whatever that
// class reports.
juce::String hostText (CommHostErrorKind kind)
{
    return CommHostException (kind).what();
}

juce::String targetText (uint8_t command, int errorCode)
{
    return CommTargetException (command, errorCode).what();
}

// Wraps a fault on one command as a device step; the fault is copied into the lambda and added
// only when arrange runs it.
std::function<void (EmulatedDevice&)> faultOn (uint8_t command, Fault fault)
{
    return [command, fault] (EmulatedDevice& device) { device.addFault (command, fault); };
}

std::function<void (EmulatedDevice&)> failWrite (int nthWrite, EmulatedDevice::WriteFailure failure)
{
    return [nthWrite, failure] (EmulatedDevice& device) { device.failAtWrite (nthWrite, failure); };
}

std::function<juce::MemoryBlock()> imageOf (FirmwareImageBuilder builder)
{
    // Captures the builder by value, so each call builds the image afresh.
    return [builder] { return builder.buildMemoryBlock(); };
}

// The fixture's image: 0x400 bytes at 0 and 0x123 bytes at 0x4000; the
// emulated device offers one region, 0 to 0xFFFF, written in blocks of 256.
constexpr auto writeCommand = DeviceProtocol::writeCommand;

std::vector<FaultRow> buildRows()
{
    using C = EmulatedDevice;
    const auto noResponse = hostText (CommHostErrorKind::NoResponse);
    const auto corrupt = hostText (CommHostErrorKind::CorruptData);
    const auto unexpected = hostText (CommHostErrorKind::UnexpectedMessage);
    // The details the wizard shows for these two outcomes, taken from the fixture's constants so
    // the rows match them exactly.
    const juce::String connectText = unableToConnectText;
    const juce::String noDevicesDetails = noDevicesText;

    // Scan faults each end on noDevices, an identify reply 1100 ms late included. In programming,
    // a prepare reply 1500 ms late fails but one 300 ms late succeeds. A write refused with code
    // 12 is resent, so one or two refusals still succeed and a third fails. Server faults show
    // unableToConnect, except the cancelled slow download. Catalogue rows expect the XML reader's
    // text, and 64 zero bytes are refused as an image at download.
    std::vector<FaultRow> rows = {
        // The device during the scan: every failure drops the pair.
        {"IdentificationSilent",
         {faultOn (DeviceProtocol::identifyCommand, Fault::silence())},
         Walk::checkForUpdates,
         noDevices,
         noDevicesDetails},
        {"IdentificationLaterThanItsTime",
         {faultOn (DeviceProtocol::identifyCommand, Fault::lateReply (1100))},
         Walk::checkForUpdates,
         noDevices,
         noDevicesDetails},
        {"IdentificationCorrupt",
         {faultOn (DeviceProtocol::identifyCommand, Fault::badChecksum())},
         Walk::checkForUpdates,
         noDevices,
         noDevicesDetails},
        {"IdentificationUnfinished",
         {faultOn (DeviceProtocol::identifyCommand, Fault::missingEnd())},
         Walk::checkForUpdates,
         noDevices,
         noDevicesDetails},
        {"IdentificationWrongReply",
         {faultOn (DeviceProtocol::identifyCommand, Fault::wrongCommand (DeviceProtocol::versionReply))},
         Walk::checkForUpdates,
         noDevices,
         noDevicesDetails},
        {"IdentificationErrorReport",
         {faultOn (DeviceProtocol::identifyCommand, Fault::errorReport (0))},
         Walk::checkForUpdates,
         noDevices,
         noDevicesDetails},
        {"VersionSilent",
         {faultOn (DeviceProtocol::readVersionCommand, Fault::silence())},
         Walk::checkForUpdates,
         noDevices,
         noDevicesDetails},
        {"VersionTruncatedHeader",
         {faultOn (DeviceProtocol::readVersionCommand, Fault::truncatedHeader())},
         Walk::checkForUpdates,
         noDevices,
         noDevicesDetails},
        {"VersionErrorReport",
         {faultOn (DeviceProtocol::readVersionCommand, Fault::errorReport (7))},
         Walk::checkForUpdates,
         noDevices,
         noDevicesDetails},

        // The device during programming.
        {"EnterUpdateModeRefused",
         {faultOn (DeviceProtocol::enterUpdateModeCommand, Fault::errorReport (11))},
         Walk::update,
         failed,
         targetText (DeviceProtocol::enterUpdateModeCommand, 11)},
        {"PrepareSilent",
         {faultOn (DeviceProtocol::prepareCommand, Fault::silence())},
         Walk::update,
         failed,
         noResponse},
        {"PrepareLaterThanItsTime",
         {faultOn (DeviceProtocol::prepareCommand, Fault::lateReply (1500))},
         Walk::update,
         failed,
         noResponse},
        {"PrepareLateWithinItsTime",
         {faultOn (DeviceProtocol::prepareCommand, Fault::lateReply (300))},
         Walk::update,
         succeeded,
         readyToUse()},
        {"PrepareCorrupt",
         {faultOn (DeviceProtocol::prepareCommand, Fault::badChecksum())},
         Walk::update,
         failed,
         corrupt},
        {"PrepareWrongReply",
         {faultOn (DeviceProtocol::prepareCommand, Fault::wrongCommand (DeviceProtocol::memoryMapReply))},
         Walk::update,
         failed,
         unexpected},
        {"MemoryMapSilent",
         {faultOn (DeviceProtocol::memoryMapCommand, Fault::silence())},
         Walk::update,
         failed,
         noResponse},
        {"MemoryMapUnfinished",
         {faultOn (DeviceProtocol::memoryMapCommand, Fault::missingEnd())},
         Walk::update,
         failed,
         corrupt},
        {"MemoryMapTruncatedHeader",
         {faultOn (DeviceProtocol::memoryMapCommand, Fault::truncatedHeader())},
         Walk::update,
         failed,
         corrupt},
        {"MemoryMapCutShort",
         {[] (EmulatedDevice& device) {
             // Two bytes in place of the memory map reply, which the row expects to be treated as
             // an unexpected message.
             device.setReplyPayload (DeviceProtocol::memoryMapCommand, EmulatedDevice::Bytes{0, 1});
         }},
         Walk::update,
         failed,
         unexpected},
        {"WriteSilent",
         {failWrite (2, EmulatedDevice::WriteFailure::GoSilent)},
         Walk::update,
         failed,
         noResponse},
        {"WriteCorrupt", {faultOn (writeCommand, Fault::badChecksum (1))}, Walk::update, failed, corrupt},
        {"WriteWrongReply",
         {faultOn (writeCommand, Fault::wrongCommand (DeviceProtocol::versionReply, 1))},
         Walk::update,
         failed,
         unexpected},
        {"DisconnectedMidWrite",
         {failWrite (3, EmulatedDevice::WriteFailure::Disconnect)},
         Walk::update,
         failed,
         noResponse},
        {"WriteError12Once",
         {faultOn (writeCommand, Fault::errorReport (12, 1))},
         Walk::update,
         succeeded,
         readyToUse()},
        {"WriteError12Twice",
         {faultOn (writeCommand, Fault::errorReport (12, 2))},
         Walk::update,
         succeeded,
         readyToUse()},
        {"WriteError12ThreeTimes",
         {faultOn (writeCommand, Fault::errorReport (12, 3))},
         Walk::update,
         failed,
         targetText (writeCommand, 12)},
        {"RealtimeNoiseAroundEveryReply",
         {[] (EmulatedDevice& device) { device.setRealtimeNoise (2, 2); }},
         Walk::update,
         succeeded,
         readyToUse()},

        // The server.
        {"TargetsServerRefuses", {{}, {}, "refused"}, Walk::checkForUpdates, unableToConnect, connectText},
        {"TargetsNotFound", {{}, {}, "/status/404"}, Walk::checkForUpdates, unableToConnect, connectText},
        {"TargetsHtmlPage", {{}, {}, "/html-error"}, Walk::checkForUpdates, unableToConnect, connectText},
        {"TargetsTruncated",
         {{}, {}, "/truncated/100/5000"},
         Walk::checkForUpdates,
         unableToConnect,
         connectText},
        {"ImageNotFound", {{}, {}, {}, "/status/404"}, Walk::update, unableToConnect, connectText},
        {"ImageHtmlPage", {{}, {}, {}, "/html-error"}, Walk::update, unableToConnect, connectText},
        {"ImageTruncated", {{}, {}, {}, "/truncated/100/5000"}, Walk::update, unableToConnect, connectText},
        {"ImageSlowAndCancelled",
         {{}, {}, {}, "/slow/409600/1024/100"},
         Walk::updateThenCancelDownload,
         cancelled,
         {}},

        // The catalogue.
        {"CatalogueNotXml", {{}, "this is not a targets file"}, Walk::checkForUpdates, invalidTargets, {}},
        {"CatalogueUnclosedTag",
         {{}, "<Config><Brand Name=\"Quenby\">"},
         Walk::checkForUpdates,
         invalidTargets,
         "unmatched tags"},
        {"CatalogueWrongRoot",
         {{}, "<Targets/>"},
         Walk::checkForUpdates,
         invalidTargets,
         "Invalid element encountered. Expecting Config"},
        {"CatalogueUnknownElement",
         {{}, "<Config><Brnad/></Config>"},
         Walk::checkForUpdates,
         invalidTargets,
         "Invalid element encountered. Expecting Brand"},
        {"CatalogueUnknownFamilyElement",
         {{}, "<Config><Brand Name=\"Quenby\"><Famly/></Brand></Config>"},
         Walk::checkForUpdates,
         invalidTargets,
         "Invalid element encountered. Expecting Family"},
        {"CatalogueUnknownProductElement",
         {{},
          "<Config><Brand Name=\"Quenby\"><Family FamilyID=\"0x20\"><Prodcut/></Family></Brand></Config>"},
         Walk::checkForUpdates,
         invalidTargets,
         "Invalid element encountered. Expecting Product"},
        {"CatalogueUnknownRevisionElement",
         {{},
          "<Config><Brand Name=\"Quenby\"><Family FamilyID=\"0x20\"><Product ProductID=\"0x05\">"
          "<Revisions><Rev/></Revisions></Product></Family></Brand></Config>"},
         Walk::checkForUpdates,
         invalidTargets,
         "Invalid element encountered. Expecting \"Revision\""},
        {"CatalogueUnknownPortElement",
         {{},
          "<Config><Brand Name=\"Quenby\"><Family FamilyID=\"0x20\"><Product ProductID=\"0x05\">"
          "<Ports><Prt/></Ports></Product></Family></Brand></Config>"},
         Walk::checkForUpdates,
         invalidTargets,
         "Invalid element encountered. Expecting Port"},

        {"CatalogueNestedTooDeeply",
         {{}, "<Config>" + juce::String::repeatedString ("<a>", 100000) + "</Config>"},
         Walk::checkForUpdates,
         invalidTargets,
         "Elements are nested too deeply"},

        // The image.
        {"ImageSignatureWrong",
         {{}, {}, {}, {}, [] { return juce::MemoryBlock (64, true); }},
         Walk::update,
         unableToConnect,
         connectText},
        {"ImageRecordTruncated",
         {{},
          {},
          {},
          {},
          imageOf (FirmwareImageBuilder().record (0x0000, 0x400).truncatedRecord (0x4000, 0x123, 0x20))},
         Walk::update,
         failed,
         "Unexpected end of file encoutered"},
    };

    // Every error code the device can report for a write, other than the
    // resent 12, ends the update with its own text; a code without a text of
    // its own still tells the user that the update did not finish.
    for (const int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 0x2A})
    {
        // A count of 1 refuses one write. For code 12 alone that would be resent and succeed, as
        // WriteError12Once shows; every code listed here ends the update at once.
        rows.push_back (
            {"WriteErrorCode" + std::to_string (code),
             {faultOn (writeCommand, Fault::errorReport ((uint8_t)code, 1))},
             Walk::update,
             failed,
             code == 0x2A ? juce::String ("The update did not finish") : targetText (writeCommand, code)});
    }

    // Records the programming must take in its stride.
    const auto zeroLength =
        FirmwareImageBuilder().record (0x0000, 0x400).record (0x2000, 0).record (0x4000, 0x123);
    // The record of length 0 at 0x2000 must be passed over. The flash must then match this same
    // image, whose real records sit at 0 and 0x4000.
    rows.push_back ({"ImageWithZeroLengthRecord",
                     {{}, {}, {}, {}, imageOf (zeroLength)},
                     Walk::update,
                     succeeded,
                     readyToUse(),
                     imageOf (zeroLength)});
    // 0x20000 lies past the device's only region, 0 to 0xFFFF, so that record is left out, and the
    // flash should hold just the 0x400 bytes at 0.
    const auto outside = FirmwareImageBuilder().record (0x0000, 0x400).record (0x20000, 0x100);
    rows.push_back ({"ImageWithRecordOutsideTheRegions",
                     {{}, {}, {}, {}, imageOf (outside)},
                     Walk::update,
                     succeeded,
                     readyToUse(),
                     imageOf (FirmwareImageBuilder().record (0x0000, 0x400))});

    // Nothing of the image for the device's memory: prepare has erased the
    // device, and nothing took the firmware's place.
    const juce::String noDataText = "The firmware image holds no data for this device's memory; the device "
                                    "was erased and is waiting in its update mode for a correct image";
    // Both records, at 0x20000 and 0x30000, lie past 0xFFFF, so nothing is left to write once
    // prepare has erased the device.
    rows.push_back (
        {"ImageWhollyOutsideTheRegions",
         {{}, {}, {}, {}, imageOf (FirmwareImageBuilder().record (0x20000, 0x100).record (0x30000, 0x10))},
         Walk::update,
         failed,
         noDataText});
    // The same outcome from the device's side: the replaced memory map reply offers no region, so
    // even the good image has nowhere to go.
    rows.push_back (
        {"MemoryMapWithoutRegions",
         {[] (EmulatedDevice& device) {
             device.setReplyPayload (DeviceProtocol::memoryMapCommand, C::Bytes{0x00, 0x01, 0x00, 0x00});
         }},
         Walk::update,
         failed,
         noDataText});
    return rows;
}

class FaultMatrixTest : public UpdateWizardTest, public ::testing::WithParamInterface<FaultRow>
{
protected:
    // Called before makeWizard, so the device, the files and the targets sources are in place when
    // the wizard is made.
    void arrange (const Breakage& breakage)
    {
        auto& device = plugDevice ("Emulated MIDI 1");
        // The fault is added before any message reaches the device.
        if (breakage.device)
            breakage.device (device);

        // Overwrites the fixture's image file in place, so the local image path below still leads
        // to the broken bytes.
        if (breakage.image)
        {
            const auto bytes = breakage.image();
            imageFile.replaceWithData (bytes.getData(), bytes.getSize());
        }

        const auto imageUrl =
            breakage.imagePath.isEmpty() ? imageFile.getFullPathName() : server.urlFor (breakage.imagePath);
        // Writes a good targets file with revision 1.30 for the chosen image URL. Any
        // catalogueText overwrites it afterwards, which is why that step comes second.
        writeTargets ({{"1.30", imageUrl, {}}});

        if (breakage.catalogueText.isNotEmpty())
            targetsFile.replaceWithText (breakage.catalogueText);

        // The local path listed first does not exist, so the wizard has to turn to the server URL,
        // where the row's fault is served; "refused" selects server.refusedUrl() instead of a
        // path.
        if (breakage.targetsPath.isNotEmpty())
        {
            const auto missing = folder.getChildFile ("Missing.xml").getFullPathName();
            sources = {missing, breakage.targetsPath == "refused" ? server.refusedUrl()
                                                                  : server.urlFor (breakage.targetsPath)};
        }
    }

    // The loopback server for rows whose targets or image come over HTTP.
    HttpTestServer server;
};

TEST_P (FaultMatrixTest, EndsInItsOutcomeWithNothingLeftOpen)
{
    const auto& row = GetParam();
    arrange (row.breakage);
    makeWizard();

    // Made before the walk begins, so it is already watching when the download page turns modal
    // and can then click that page's Cancel button.
    std::unique_ptr<ActionWhen> cancel;
    if (row.walk == Walk::updateThenCancelDownload)
    {
        auto& page = wizard->getDownloadImagePage();
        cancel = std::make_unique<ActionWhen> ([&page] { return page.isCurrentlyModal (false); },
                                               [&page]
                                               {
                                                   if (auto* button = findButton (page, "Cancel"))
                                                       button->triggerClick();
                                               });
    }

    // checkForUpdates stops after the welcome page's Next. The other walks tick the confirmation
    // and press Next to start the download and the programming.
    if (row.walk == Walk::checkForUpdates)
    {
        click (wizard->getNextButton());
    }
    else
    {
        walkToTickedConfirmation();
        click (wizard->getNextButton());
    }

    // Only catalogue rows with no details, such as CatalogueNotXml, take this branch.
    if (row.details.isEmpty() && juce::String (row.caption) == invalidTargets)
    {
        // JUCE's XML reader gives no text for some malformed input; the
        // outcome is what matters here.
        ASSERT_TRUE (isOn (wizard->getResultsPage()));
        EXPECT_EQ (wizard->getCaptionLabel().getText(), invalidTargets);
    }
    else
    {
        expectResults (row.caption, descriptionOf (row.caption), row.details);
    }

    if (juce::String (row.caption) == succeeded)
    {
        // Rows without expectedFlash expect the fixture's own image; devices.back() is the device
        // that arrange plugged in.
        const auto expected = row.expectedFlash ? row.expectedFlash() : image;
        EXPECT_EQ (devices.back()->describeFlashDifferencesFrom (expected), "");
    }

    // Whatever happened, no port of the device is left open behind the
    // results page.
    EXPECT_TRUE (pumpMessagesUntil ([this] { return ports.getNumOpenInputs() == 0; }));
    // Checked after the wait for the inputs, so both counts are read once the wizard has settled.
    EXPECT_EQ (ports.getNumOpenOutputs(), 0);
}

// ValuesIn takes the rows when the suite is registered, so buildRows runs once and every row
// exists before any test runs.
INSTANTIATE_TEST_SUITE_P (Faults, FaultMatrixTest, ::testing::ValuesIn (buildRows()),
                          [] (const ::testing::TestParamInfo<FaultRow>& info)
                          { return std::string (info.param.name); });
} // namespace
