/*
 * Runs CliRunner in-process from start to finish. Each test writes a targets XML file and a
 * firmware image into a fresh temporary folder, plugs EmulatedDevices into VirtualMidiPorts, and
 * runs a command line. It then checks the exit status, the standard output and error texts, and
 * the emulated flash. Errors pass through a WatchedStreamBuffer, so a test can request
 * cancellation the moment a given message appears, standing in for a Ctrl-C or a termination at
 * that step. run empties both streams first, so output() and errors() hold only the latest run.
 * startAfresh swaps in a new cancellation between runs. Tests with several cases unplug and clear
 * the devices before each case, so every case meets one unwritten device.
 */
#include "cli/CliRunner.h"
#include "catalogue/ImageIntegrity.h"
#include "cli/CliExitStatus.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/VirtualMidiPorts.h"
#include "platform/Sha256.h"
#include "tests/support/FirmwareImageBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

namespace
{
// Keeps what is written, like an ostringstream, and runs an action the moment
// a text has appeared in it for the nth time: a Ctrl-C pressed while the
// program reports a given step.
class WatchedStreamBuffer final : public std::stringbuf
{
public:
    // The action runs once, after some write brings the text's count in the buffer up to
    // occurrence. It runs on the thread that writes, inside the runner's own output call, so a
    // cancellation it requests is seen while the runner is still at that step.
    void whenWritten (const std::string& text, int occurrence, std::function<void()> action)
    {
        triggers.push_back ({text, occurrence, std::move (action), false});
    }

    // Only the triggers go. The text already written stays until the next str({}).
    void clearTriggers() { triggers.clear(); }

protected:
    // An ostream writes to its buffer through either xsputn or overflow. Overriding both means
    // every write is checked, whichever path the stream takes.
    std::streamsize xsputn (const char* data, std::streamsize count) override
    {
        const auto written = std::stringbuf::xsputn (data, count);
        fireTriggers();
        return written;
    }

    int_type overflow (int_type character) override
    {
        const auto result = std::stringbuf::overflow (character);
        fireTriggers();
        return result;
    }

private:
    struct Trigger
    {
        std::string text;
        int occurrence;
        std::function<void()> action;
        bool fired;
    };

    void fireTriggers()
    {
        // The whole buffer is searched on each write. A text split across two writes is therefore
        // found once its second part lands, and counts include everything since the last str({}).
        const auto written = str();

        for (auto& trigger : triggers)
        {
            if (trigger.fired)
                continue;

            int count = 0;
            // Searching again from at + 1 also counts occurrences that overlap.
            for (auto at = written.find (trigger.text); at != std::string::npos;
                 at = written.find (trigger.text, at + 1))
                ++count;

            if (count >= trigger.occurrence)
            {
                // The trigger is marked before the action runs. If the action writes to this
                // stream and re-enters fireTriggers, it does not run a second time.
                trigger.fired = true;
                trigger.action();
            }
        }
    }

    std::vector<Trigger> triggers;
};

// Empty postInstructions and imageSha256 make writeTargets leave those attributes out of the
// revision.
struct TestRevision
{
    juce::String version;
    juce::String postInstructions = {};
    juce::String imageSha256 = {};
    juce::String releaseDate = "2026-12-01";
};

// Emulated devices on virtual cables, a targets file and a firmware image in
// a folder of the test's own, and tarnfield-cli run on them in-process.
class CliRunnerTest : public ::testing::Test
{
protected:
    CliRunnerTest()
    {
        // A UUID in the name gives each test its own folder, so separate runs do not share files.
        // The destructor deletes the folder with everything in it.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarnfield-cli-" + juce::Uuid().toString());
        folder.createDirectory();
        targetsFile = folder.getChildFile ("UpdateTargets.xml");
        imageFile = folder.getChildFile ("firmware.bin");
        // The constructor body runs after every member is initialised, so image is already built
        // when it is written to disk.
        imageFile.replaceWithData (image.getData(), image.getSize());
    }

    ~CliRunnerTest() override
    {
        // The devices leave the ports while every member still exists. The members themselves are
        // destroyed later, in reverse order of declaration.
        for (auto& device : devices)
            device->unplug();

        folder.deleteRecursively();
    }

    EmulatedDevice& plugDevice (const juce::String& portName, uint8_t deviceId = 0x10,
                                bool startsInUpdateMode = false)
    {
        // The three numbers equal the FamilyID, ProductID and UpdateProductID that writeTargets
        // puts on the catalogue's product.
        auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x15);
        config.deviceId = deviceId;
        config.startsInUpdateMode = startsInUpdateMode;
        config.deviceName = deviceName;
        // Each device is held by a unique_ptr, so the returned reference stays valid as more
        // devices are pushed. It dangles once devices.clear() runs, which is why cases re-plug
        // after clearing.
        devices.push_back (std::make_unique<EmulatedDevice> (config));
        devices.back()->plugInto (ports, portName);
        return *devices.back();
    }

    // One Quenby product that the emulated devices (at version 1.23) answer
    // to, under every port whose name contains "Emulated MIDI".
    void writeTargets (const std::vector<TestRevision>& revisions, const juce::String& preInstructions = {})
    {
        juce::XmlElement config ("Config");
        auto* brand = config.createNewChildElement ("Brand");
        brand->setAttribute ("Name", "Quenby");
        auto* family = brand->createNewChildElement ("Family");
        family->setAttribute ("FamilyID", "0x20");
        auto* product = family->createNewChildElement ("Product");
        product->setAttribute ("Name", productName);
        product->setAttribute ("ProductID", "0x05");
        product->setAttribute ("UpdateProductID", "0x15");

        // An empty text leaves the attribute out, so the product has no pre-update instructions.
        if (preInstructions.isNotEmpty())
            product->setAttribute ("SpecialPreInstructions", preInstructions);

        auto* revisionList = product->createNewChildElement ("Revisions");

        for (const auto& revision : revisions)
        {
            auto* element = revisionList->createNewChildElement ("Revision");
            element->setAttribute ("Version", revision.version);
            element->setAttribute ("ReleaseDate", revision.releaseDate);
            // Every revision points at the same image by full path. Versions are told apart by the
            // output they give, such as notes URLs and instructions, and not by what ends up in
            // flash.
            element->setAttribute ("ImageUrl", imageFile.getFullPathName());
            element->setAttribute ("ReleaseNotesUrl", "https://example.com/notes/" + revision.version);

            if (revision.postInstructions.isNotEmpty())
                element->setAttribute ("SpecialPostInstructions", revision.postInstructions);

            if (revision.imageSha256.isNotEmpty())
                element->setAttribute ("ImageSha256", revision.imageSha256);
        }

        product->createNewChildElement ("Ports")->createNewChildElement ("Port")->setAttribute (
            "Name", "Emulated MIDI");
        // An ASSERT here only returns from writeTargets. The calling test carries on with the old
        // or missing file.
        ASSERT_TRUE (targetsFile.replaceWithText (config.toString()));
    }

    // Runs the command line args with the targets file as the only built-in
    // source, unless sources are given; input is what a user types.
    int run (const juce::String& args, bool terminal = false, const std::string& input = {},
             juce::StringArray sources = {})
    {
        // Emptying the buffers resets what triggers count. Triggers already registered stay armed
        // for this run.
        out.str ({});
        errorBuffer.str ({});
        std::istringstream in (input);
        // The arguments are split at spaces, so a path with a space cannot pass through run. The
        // offline-image test builds its own CliRunner for that reason.
        CliRunner runner (ports, {out, err, in, terminal},
                          sources.isEmpty() ? juce::StringArray (targetsFile.getFullPathName()) : sources,
                          *cancellation);
        return runner.run (juce::StringArray::fromTokens (args, " ", {}));
    }

    // Presses Ctrl-C when the error stream has shown text for the nth time.
    void pressCtrlCWhenShown (const std::string& text, int occurrence = 1)
    {
        // request() stands in for a Ctrl-C, and requestStop(), used further down, for a
        // termination.
        errorBuffer.whenWritten (text, occurrence, [this] { cancellation->request(); });
    }

    // Forgets earlier presses, as a new run of the program would.
    void startAfresh()
    {
        errorBuffer.clearTriggers();
        // The runner is handed *cancellation on each run, so a fresh object drops earlier
        // requests. It must only be replaced between runs.
        cancellation = std::make_unique<CliCancellation>();
    }

    juce::String output() const { return out.str(); }
    juce::String errors() const { return errorBuffer.str(); }

    // What the catalogue's product and the plugged devices call themselves.
    juce::String productName = "Bench Synth";
    juce::String deviceName = "Emulated Device";

    juce::File folder, targetsFile, imageFile;
    // describeFlashDifferencesFrom (image) returns an empty text when a device's flash holds this
    // image. Tests use that to tell whether an update wrote anything.
    const juce::MemoryBlock image =
        FirmwareImageBuilder().record (0x0000, 0x400).record (0x4000, 0x123).buildMemoryBlock();
    // The devices report 1.23, so 1.10 is older and both others are newer. The newest is not
    // listed last, so the runner has to choose by version. Only 1.30 has post instructions, and
    // those are what show that 1.30 was written.
    const std::vector<TestRevision> olderNewerAndNewest{
        {"1.10"}, {"1.30", "Power the device off and on"}, {"1.25"}};

    VirtualMidiPorts ports;
    std::vector<std::unique_ptr<EmulatedDevice>> devices;
    std::unique_ptr<CliCancellation> cancellation = std::make_unique<CliCancellation>();
    std::ostringstream out;
    WatchedStreamBuffer errorBuffer;
    // err writes into errorBuffer, so every message the runner sends to standard error passes the
    // triggers.
    std::ostream err{&errorBuffer};
};

TEST_F (CliRunnerTest, ListNumbersEachDeviceWithItsDisplayNameAndPortPair)
{
    writeTargets (olderNewerAndNewest);
    plugDevice ("Emulated MIDI 1", 0x10);
    // The second device starts in update mode, so it is listed as waiting for update instead of by
    // version.
    plugDevice ("Emulated MIDI 2", 0x11, true);

    EXPECT_EQ (run ("list"), CliExitStatus::success);
    EXPECT_EQ (
        output(),
        "1  Bench Synth \"Emulated Device\" (at version 1.23)  [in: Emulated MIDI 1, out: Emulated MIDI 1]\n"
        "2  Bench Synth \"Emulated Device\" (waiting for update)  [in: Emulated MIDI 2, out: Emulated MIDI "
        "2]\n");
    EXPECT_EQ (errors(), "");
}

TEST_F (CliRunnerTest, TargetsSourcesAreTriedInOrderPastMissingOnesAndWebPages)
{
    writeTargets (olderNewerAndNewest);
    plugDevice ("Emulated MIDI 1");
    const auto webPage = folder.getChildFile ("portal.html");
    // The page holds a Config element inside its html. The run still passes over it, since the
    // listing comes from the third source.
    ASSERT_TRUE (webPage.replaceWithText ("<!DOCTYPE HTML><html><Config/></html>"));
    const auto missing = folder.getChildFile ("missing.xml").getFullPathName();

    EXPECT_EQ (run ("list", false, {}, {missing, webPage.getFullPathName(), targetsFile.getFullPathName()}),
               CliExitStatus::success);
    EXPECT_TRUE (output().startsWith ("1  Bench Synth"));

    // --targets overrides the built-in sources, which here hold only a missing file.
    EXPECT_EQ (run ("--targets " + targetsFile.getFullPathName() + " list", false, {}, {missing}),
               CliExitStatus::success);
    EXPECT_TRUE (output().startsWith ("1  Bench Synth"));
}

TEST_F (CliRunnerTest, UpdateWithYesStillShowsThePreUpdateInstructions)
{
    writeTargets (olderNewerAndNewest, "Hold the Shift key while powering on");
    auto& device = plugDevice ("Emulated MIDI 1");

    // --yes skips the question, but the pre-update instructions still come first on standard
    // error.
    ASSERT_EQ (run ("update --yes"), CliExitStatus::success) << errors();
    EXPECT_TRUE (errors().startsWith ("Hold the Shift key while powering on\n")) << errors();
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");
}

TEST_F (CliRunnerTest, ListAsJsonGivesEachDevicesFields)
{
    writeTargets (olderNewerAndNewest);
    plugDevice ("Emulated MIDI 1", 0x10);
    plugDevice ("Emulated MIDI 2", 0x11, true);

    ASSERT_EQ (run ("list --json"), CliExitStatus::success);
    const auto document = juce::JSON::parse (output());
    const auto* found = document["devices"].getArray();
    ASSERT_NE (found, nullptr);
    ASSERT_EQ (found->size(), 2);

    const auto& first = found->getReference (0);
    EXPECT_EQ ((int)first["number"], 1);
    EXPECT_EQ (first["product"].toString(), "Bench Synth");
    EXPECT_EQ (first["deviceName"].toString(), "Emulated Device");
    EXPECT_EQ (first["firmwareVersion"].toString(), "1.23");
    EXPECT_FALSE ((bool)first["waitingForUpdate"]);
    EXPECT_EQ (first["inputPort"].toString(), "Emulated MIDI 1");
    EXPECT_EQ (first["outputPort"].toString(), "Emulated MIDI 1");

    const auto& second = found->getReference (1);
    EXPECT_EQ ((int)second["number"], 2);
    EXPECT_TRUE ((bool)second["waitingForUpdate"]);
    // A device waiting for update has no version, so the field parses to void, meaning it is
    // absent or null.
    EXPECT_TRUE (second["firmwareVersion"].isVoid());
}

TEST_F (CliRunnerTest, CheckOffersWhatTheVersionPageWould)
{
    writeTargets (olderNewerAndNewest);
    plugDevice ("Emulated MIDI 1");

    struct Case
    {
        const char* args;
        const char* expected;
    };

    // Without --all-versions only the newest newer revision is offered. With it, every revision is
    // listed in catalogue order, older ones included.
    const Case cases[] = {
        {"check", "1  Bench Synth \"Emulated Device\" (at version 1.23)\n"
                  "   1.30  released 2026-12-01  notes: https://example.com/notes/1.30\n"},
        {"check --all-versions", "1  Bench Synth \"Emulated Device\" (at version 1.23)\n"
                                 "   1.10  released 2026-12-01  notes: https://example.com/notes/1.10\n"
                                 "   1.30  released 2026-12-01  notes: https://example.com/notes/1.30\n"
                                 "   1.25  released 2026-12-01  notes: https://example.com/notes/1.25\n"},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (run (c.args), CliExitStatus::success) << c.args;
        EXPECT_EQ (output(), c.expected) << c.args;
    }
}

TEST_F (CliRunnerTest, CheckAsJsonListsVersionsWithDateAndNotes)
{
    writeTargets (olderNewerAndNewest);
    plugDevice ("Emulated MIDI 1");

    for (const bool all : {false, true})
    {
        ASSERT_EQ (run (all ? "check --all-versions --json" : "check --json"), CliExitStatus::success);
        const auto document = juce::JSON::parse (output());
        EXPECT_EQ ((bool)document["allVersions"], all);
        const auto& device = document["devices"][0];
        EXPECT_EQ (device["firmwareVersion"].toString(), "1.23");
        const auto* versions = device["versions"].getArray();
        ASSERT_NE (versions, nullptr);
        ASSERT_EQ (versions->size(), all ? 3 : 1);
        // The full list keeps catalogue order, which puts 1.30 second.
        const auto& newest = versions->getReference (all ? 1 : 0);
        EXPECT_EQ (newest["version"].toString(), "1.30");
        EXPECT_EQ (newest["releaseDate"].toString(), "2026-12-01");
        EXPECT_EQ (newest["releaseNotesUrl"].toString(), "https://example.com/notes/1.30");
    }
}

TEST_F (CliRunnerTest, CheckWithNothingNewerSaysSo)
{
    // A revision equal to the device's 1.23 is not newer. check and update --yes both end with the
    // no-update status.
    writeTargets ({{"1.10"}, {"1.23"}});
    plugDevice ("Emulated MIDI 1");

    EXPECT_EQ (run ("check"), CliExitStatus::noUpdateAvailable);
    EXPECT_TRUE (output().contains ("Your device's firmware is already up to date"));
    EXPECT_EQ (run ("update --yes"), CliExitStatus::noUpdateAvailable);
}

TEST_F (CliRunnerTest, UpdateWritesTheLatestNewerImageAndGivesThePostInstructions)
{
    writeTargets (olderNewerAndNewest);
    auto& device = plugDevice ("Emulated MIDI 1");

    ASSERT_EQ (run ("update --yes"), CliExitStatus::success) << errors();
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");
    // Standard output holds only the result and the post instructions. Progress and other reports
    // go to standard error, which is why it is not empty.
    EXPECT_EQ (output(), "The update completed successfully\nPower the device off and on\n");
    EXPECT_TRUE (errors().isNotEmpty());
}

TEST_F (CliRunnerTest, UpdateToAChosenVersionOfAChosenDevice)
{
    writeTargets (olderNewerAndNewest);
    auto& first = plugDevice ("Emulated MIDI 1", 0x10);
    auto& second = plugDevice ("Emulated MIDI 2", 0x11);

    // Devices are numbered from 1, as list shows them. Choosing 1.10, older than the device's
    // 1.23, writes that revision anyway. The first device stays unwritten, and the revision has no
    // post instructions, so the generic ready message is shown.
    ASSERT_EQ (run ("update --device 2 --version 1.10 --yes"), CliExitStatus::success) << errors();
    EXPECT_EQ (second.describeFlashDifferencesFrom (image), "");
    EXPECT_NE (first.describeFlashDifferencesFrom (image), "");
    EXPECT_EQ (output(), "The update completed successfully\nYour device is now ready to use\n");
}

TEST_F (CliRunnerTest, UpdateOfADeviceWaitingForUpdate)
{
    writeTargets (olderNewerAndNewest);
    // A device waiting for update reports no version and still gets the newest revision.
    auto& device = plugDevice ("Emulated MIDI 1", 0x10, true);

    ASSERT_EQ (run ("update --yes"), CliExitStatus::success) << errors();
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");
}

TEST_F (CliRunnerTest, UpdateAsksOnATerminalAndRefusesWithoutOne)
{
    writeTargets (olderNewerAndNewest, "Hold the Shift key while powering on");

    struct Case
    {
        bool terminal;
        const char* typed;
        int expectedStatus;
        bool written;
    };

    // Without a terminal, update without --yes is a usage error and nothing is read. On a
    // terminal, only "yes" goes ahead. "no" or the end of input cancels.
    const Case cases[] = {
        {false, "yes\n", CliExitStatus::usageError, false},
        {true, "no\n", CliExitStatus::cancelled, false},
        {true, "", CliExitStatus::cancelled, false},
        {true, "yes\n", CliExitStatus::success, true},
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh device, so a write from an earlier case is not mistaken for this
        // one's.
        for (auto& device : devices)
            device->unplug();

        devices.clear();
        auto& device = plugDevice ("Emulated MIDI 1");
        const auto label = juce::String (c.terminal ? "terminal, typed " : "no terminal, typed ") + c.typed;

        EXPECT_EQ (run ("update", c.terminal, c.typed), c.expectedStatus) << label;
        EXPECT_EQ (device.describeFlashDifferencesFrom (image).isEmpty(), c.written) << label;

        // The question is the person's, so standard output keeps only the result.
        if (c.terminal)
        {
            EXPECT_TRUE (errors().startsWith (
                "Are you sure you want to update the device: Bench Synth \"Emulated Device\" (at version "
                "1.23) "
                "to firmware version 1.30?\nWARNING: All user presets and settings may be erased!\n"
                "Hold the Shift key while powering on\nType \"yes\" to proceed: "))
                << label;
        }

        EXPECT_EQ (output(),
                   c.written ? "The update completed successfully\nPower the device off and on\n" : "")
            << label;
    }
}

TEST_F (CliRunnerTest, EachOutcomeHasItsExitStatus)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        const char* args;
        int expectedStatus;
        const char* expectedError;
    };

    // Before each case the loop deletes the targets file, so a case that writes none, such as the
    // unreadable one, runs with no file at all.
    const Case cases[] = {
        {"no devices", [this] { writeTargets ({{"1.30"}}); }, "list", CliExitStatus::noDevicesFound,
         "No supported devices were detected"},
        {"unreadable targets file", [this] { plugDevice ("Emulated MIDI 1"); }, "list",
         CliExitStatus::noConnection, "A server connection could not be established"},
        {"web page for a targets file",
         [this]
         {
             targetsFile.replaceWithText ("<!DOCTYPE HTML><html></html>");
             plugDevice ("Emulated MIDI 1");
         },
         "check", CliExitStatus::noConnection, "A server connection could not be established"},
        {"invalid targets file",
         [this]
         {
             targetsFile.replaceWithText ("<Config><Brand>");
             plugDevice ("Emulated MIDI 1");
         },
         "check", CliExitStatus::invalidTargetsFile, "The downloaded targets file is corrupt or invalid"},
        {"image that differs from the catalogue",
         [this]
         {
             // The catalogue gives the digest of other bytes, so the image on disk fails the hash
             // check and the update fails.
             writeTargets ({{"1.30", {}, Sha256::hexDigestOf ("other", 5)}});
             plugDevice ("Emulated MIDI 1");
         },
         "update --yes", CliExitStatus::updateFailed,
         "A failure occurred while updating the device's firmware"},
        {"device that stops answering",
         [this]
         {
             writeTargets ({{"1.30"}});
             // failAtWrite makes the emulated device disconnect at a chosen write, partway through
             // programming.
             plugDevice ("Emulated MIDI 1").failAtWrite (2, EmulatedDevice::WriteFailure::Disconnect);
         },
         "update --yes", CliExitStatus::updateFailed,
         "A failure occurred while updating the device's firmware"},
    };

    for (const auto& c : cases)
    {
        for (auto& device : devices)
            device->unplug();

        devices.clear();
        targetsFile.deleteFile();
        c.arrange();

        EXPECT_EQ (run (c.args), c.expectedStatus) << c.name;
        EXPECT_TRUE (errors().contains (juce::String ("tarnfield-cli: ") + c.expectedError))
            << c.name << ": " << errors();
    }
}

TEST_F (CliRunnerTest, BadCommandLinesGiveOneErrorLineAndTheUsageStatus)
{
    writeTargets (olderNewerAndNewest);
    plugDevice ("Emulated MIDI 1", 0x10);
    plugDevice ("Emulated MIDI 2", 0x11);

    const auto missingImage = folder.getChildFile ("missing.bin").getFullPathName();
    const auto imagePath = imageFile.getFullPathName();

    // With two devices plugged, update without --device cannot choose one. Device 0, "two" and 3
    // name no device, 9.99 is not in the catalogue, and --image together with --version is
    // rejected. A missing file or a folder cannot serve as an image, and options that do not
    // belong to a command are refused.
    const juce::String cases[] = {
        "",
        "frobnicate",
        "list --frobnicate",
        "list extra",
        "list --all-versions",
        "list --yes",
        "list --image " + imagePath,
        "check --device 1",
        "update --json",
        "update --device 1 --json",
        "update --device",
        "update --device 0 --yes",
        "update --device two --yes",
        "update --device 3 --yes",
        "update --yes",
        "update --device 1 --version 9.99 --yes",
        "update --image " + imagePath + " --yes",
        "update --image " + imagePath + " --device 1 --version 1.30 --yes",
        "update --image " + missingImage + " --device 1 --yes",
        "update --image " + folder.getFullPathName() + " --device 1 --yes",
        "update --image " + imagePath + " --device 3 --yes",
        "update --device 1 --image",
    };

    for (const auto& args : cases)
    {
        EXPECT_EQ (run (args), CliExitStatus::usageError) << args;
        EXPECT_TRUE (errors().startsWith ("tarnfield-cli: ")) << args << ": " << errors();
        // After trailing whitespace is trimmed, no newline remains, so each error is exactly one
        // line.
        EXPECT_EQ (errors().trimEnd().indexOfChar ('\n'), -1) << args << ": " << errors();
        EXPECT_EQ (output(), "") << args;
    }

    // One case is repeated to check its whole message.
    EXPECT_EQ (run ("update --image " + missingImage + " --device 1 --yes"), CliExitStatus::usageError);
    EXPECT_EQ (errors(),
               "tarnfield-cli: cannot read the image file '" + missingImage + "': it does not exist\n");

    // None of the rejected command lines wrote to any device.
    for (const auto& device : devices)
        EXPECT_NE (device->describeFlashDifferencesFrom (image), "");
}

TEST_F (CliRunnerTest, HelpAndVersionNeedNoDevices)
{
    EXPECT_EQ (run ("--help"), CliExitStatus::success);
    EXPECT_TRUE (output().startsWith ("Usage: tarnfield-cli"));
    // The help text also lists the exit statuses. One entry is checked here.
    EXPECT_TRUE (output().contains ("7  cancelled"));
    EXPECT_EQ (run ("update --help"), CliExitStatus::success);
    EXPECT_TRUE (output().startsWith ("Usage: tarnfield-cli"));
    EXPECT_EQ (run ("--version"), CliExitStatus::success);
    EXPECT_TRUE (output().startsWith ("tarnfield-cli "));
}
// An image given with --image is checked against the catalogue when its hash is listed or its path
// is a listed ImageUrl. A listed hash or a matching one installs, a listed path with a different
// hash is refused as damaged, and a file the catalogue does not know installs unchecked. Text that
// is not an image is refused in every case.
TEST_F (CliRunnerTest, OfflineImageInstallChecksTheFileAsTheCatalogueKnowsIt)
{
    const auto sha256 = Sha256::hexDigestOf (image.getData(), image.getSize());
    const auto otherSha256 = Sha256::hexDigestOf ("other", 5);
    const auto renamedCopy = folder.getChildFile ("local copy.bin");
    ASSERT_TRUE (renamedCopy.replaceWithData (image.getData(), image.getSize()));
    const auto notAnImage = folder.getChildFile ("notes.bin");
    ASSERT_TRUE (notAnImage.replaceWithText ("<html>not found</html>"));

    struct Case
    {
        const char* name;
        std::vector<TestRevision> catalogue;
        juce::File file;
        int expectedStatus;
        const char* expectedError;
    };

    const Case cases[] = {
        {"a file the catalogue does not know", {{"1.30"}}, renamedCopy, CliExitStatus::success, ""},
        {"a file whose hash the catalogue lists",
         {{"1.10"}, {"1.30", {}, sha256}},
         renamedCopy,
         CliExitStatus::success,
         ""},
        {"a file named as a listed image, with the listed hash",
         {{"1.30", {}, sha256}},
         imageFile,
         CliExitStatus::success,
         ""},
        {"a file named as a listed image, with another hash",
         {{"1.30", {}, otherSha256}},
         imageFile,
         CliExitStatus::updateFailed,
         "The firmware image is damaged"},
        {"a file that is not an image",
         {{"1.30"}},
         notAnImage,
         CliExitStatus::updateFailed,
         "is not a firmware image"},
    };

    for (const auto& c : cases)
    {
        for (auto& device : devices)
            device->unplug();

        devices.clear();
        writeTargets (c.catalogue);
        auto& device = plugDevice ("Emulated MIDI 1");

        // The file name has a space, so the run's arguments are given one by one.
        out.str ({});
        errorBuffer.str ({});
        std::istringstream in;
        CliRunner runner (ports, {out, err, in, false}, juce::StringArray (targetsFile.getFullPathName()),
                          *cancellation);
        const auto status =
            runner.run ({"update", "--image", c.file.getFullPathName(), "--device", "1", "--yes"});

        EXPECT_EQ (status, c.expectedStatus) << c.name << ": " << errors();
        // The flash must hold the image exactly when the status is success, and stay unwritten
        // otherwise.
        EXPECT_EQ (device.describeFlashDifferencesFrom (image).isEmpty(),
                   c.expectedStatus == CliExitStatus::success)
            << c.name;
        // An empty expected error is contained in any text, so successful cases pass this check.
        EXPECT_TRUE (errors().contains (c.expectedError)) << c.name << ": " << errors();
    }
}

TEST_F (CliRunnerTest, UpdateAsJsonIsOneDocumentWithTheOutcome)
{
    writeTargets (olderNewerAndNewest);
    plugDevice ("Emulated MIDI 1");

    ASSERT_EQ (run ("update --yes --json"), CliExitStatus::success) << errors();
    auto document = juce::JSON::parse (output());
    // On success the document carries the outcome, the status, the device as it was before the
    // update, the version, the image path and the instructions. error is void.
    EXPECT_EQ (document["outcome"].toString(), "succeeded");
    EXPECT_EQ ((int)document["exitStatus"], CliExitStatus::success);
    EXPECT_EQ ((int)document["device"]["number"], 1);
    EXPECT_EQ (document["device"]["firmwareVersion"].toString(), "1.23");
    EXPECT_EQ (document["version"].toString(), "1.30");
    EXPECT_EQ (document["image"].toString(), imageFile.getFullPathName());
    EXPECT_TRUE (document["error"].isVoid());
    EXPECT_EQ (document["instructions"].toString(), "Power the device off and on");
    EXPECT_TRUE (document.isObject()) << output();

    for (auto& device : devices)
        device->unplug();

    devices.clear();
    // This time the device disconnects partway through, so the outcome is a failure, the error is
    // set and there are no instructions.
    plugDevice ("Emulated MIDI 1").failAtWrite (2, EmulatedDevice::WriteFailure::Disconnect);

    EXPECT_EQ (run ("update --yes --json --version 1.25"), CliExitStatus::updateFailed);
    document = juce::JSON::parse (output());
    EXPECT_EQ (document["outcome"].toString(), "updateFailed");
    EXPECT_EQ ((int)document["exitStatus"], CliExitStatus::updateFailed);
    EXPECT_EQ (document["version"].toString(), "1.25");
    EXPECT_TRUE (
        document["error"].toString().startsWith ("A failure occurred while updating the device's firmware"))
        << output();
    EXPECT_TRUE (document["instructions"].isVoid());

    // Unplugged but not cleared, the devices stay owned by the fixture while the scan finds none
    // of them. The update document then has no device.
    for (auto& device : devices)
        device->unplug();

    EXPECT_EQ (run ("update --yes --json"), CliExitStatus::noDevicesFound);
    document = juce::JSON::parse (output());
    EXPECT_EQ (document["outcome"].toString(), "noDevicesFound");
    EXPECT_TRUE (document["device"].isVoid());
    EXPECT_EQ (document["error"].toString(), "No supported devices were detected");
}

TEST_F (CliRunnerTest, CtrlCBeforeProgrammingCancels)
{
    writeTargets (olderNewerAndNewest);

    struct Case
    {
        const char* name;
        std::function<void()> press;
        const char* expectedStatusLine;
    };

    // "During the scan" requests before the run starts. "During the download" requests as soon as
    // the download message is shown.
    const Case cases[] = {
        {"during the scan", [this] { cancellation->request(); }, ""},
        {"during the download", [this] { pressCtrlCWhenShown ("Downloading "); }, "Download was aborted\n"},
    };

    for (const auto& c : cases)
    {
        for (auto& device : devices)
            device->unplug();

        devices.clear();
        startAfresh();
        auto& device = plugDevice ("Emulated MIDI 1");
        c.press();

        EXPECT_EQ (run ("update --yes"), CliExitStatus::cancelled) << c.name;
        EXPECT_TRUE (errors().contains ("tarnfield-cli: The update process was aborted"))
            << c.name << errors();
        // Cancelling before programming leaves the device unwritten and out of update mode.
        EXPECT_NE (device.describeFlashDifferencesFrom (image), "") << c.name;
        EXPECT_FALSE (device.isInUpdateMode()) << c.name;
    }
}

TEST_F (CliRunnerTest, OneCtrlCWhileProgrammingOnlyExplainsAndTheUpdateFinishes)
{
    writeTargets (olderNewerAndNewest);
    auto& device = plugDevice ("Emulated MIDI 1");
    // The first write message triggers one request. Programming carries on, and the runner only
    // explains how to stop.
    pressCtrlCWhenShown ("Writing at address");

    ASSERT_EQ (run ("update --yes"), CliExitStatus::success) << errors();
    EXPECT_EQ (device.describeFlashDifferencesFrom (image), "");
    EXPECT_TRUE (errors().contains ("press Ctrl-C again to stop after the current block")) << errors();
}

// A termination (SIGTERM, SIGHUP, a closed console) stops as a second Ctrl-C
// does: killing the program in the middle of a block would leave the device
// with a write it never finished.
TEST_F (CliRunnerTest, SecondCtrlCOrATerminationStopsAfterTheBlockAndLeavesTheDeviceWaitingForUpdate)
{
    struct Case
    {
        const char* name;
        std::function<void()> press;
    };

    // In every case the stop comes when the second write message is shown. The runner finishes
    // that block and writes no further block.
    const Case cases[] = {
        {"two Ctrl-C",
         [this]
         {
             pressCtrlCWhenShown ("Writing at address", 1);
             pressCtrlCWhenShown ("Writing at address", 2);
         }},
        {"a termination", [this]
         { errorBuffer.whenWritten ("Writing at address", 2, [this] { cancellation->requestStop(); }); }},
        {"one Ctrl-C, then a termination",
         [this]
         {
             pressCtrlCWhenShown ("Writing at address", 1);
             errorBuffer.whenWritten ("Writing at address", 2, [this] { cancellation->requestStop(); });
         }},
    };

    writeTargets (olderNewerAndNewest);

    for (const auto& c : cases)
    {
        for (auto& device : devices)
            device->unplug();

        devices.clear();
        startAfresh();
        auto& device = plugDevice ("Emulated MIDI 1");
        c.press();

        // The run is cancelled, yet the device is left part-written.
        ASSERT_EQ (run ("update --yes"), CliExitStatus::cancelled) << c.name << errors();
        EXPECT_NE (device.describeFlashDifferencesFrom (image), "") << c.name;
        EXPECT_TRUE (errors().contains ("tarnfield-cli: The update was stopped after the current block"))
            << c.name << errors();
        // Taking out every occurrence shortens the text by its length for each one. With the
        // 18-character message, a difference of 36 means exactly two write messages.
        const auto writesShown = errors().length() - errors().replace ("Writing at address", "").length();
        EXPECT_EQ (writesShown, 2 * juce::String ("Writing at address").length()) << c.name << errors();

        // A fresh cancellation keeps the stop from reaching the list and update runs that follow.
        startAfresh();
        ASSERT_EQ (run ("list"), CliExitStatus::success) << c.name;
        // The stopped device stays in update mode, and a plain update --yes from there completes
        // the image.
        EXPECT_TRUE (output().contains ("(waiting for update)")) << c.name << output();

        ASSERT_EQ (run ("update --yes"), CliExitStatus::success) << c.name << errors();
        EXPECT_EQ (device.describeFlashDifferencesFrom (image), "") << c.name;
    }
}

// Product names, versions and device names come from files and devices: any
// of them may hold what JUCE's writer would put out as no JSON at all.
TEST_F (CliRunnerTest, JsonDocumentsParseStrictlyWhateverTheTextsHold)
{
    struct Case
    {
        const char* name;
        juce::String text;
    };

    // Each text serves at once as product name, device name and post instructions, and reaches the
    // JSON through all three commands.
    const Case cases[] = {
        {"bell and escape", juce::String::fromUTF8 ("Bench\x07Synth\x1b[0m")},
        {"every C0 control", juce::String::fromUTF8 ("\x01\x02\x08\x09\x0b\x0c\x0e\x1f\x7f")},
        {"quotes and backslashes", "Bench \"Synth\" \\ \\u0041 \\"},
        {"non-ASCII", juce::String::fromUTF8 ("B\xc3\xa9nch \xe2\x80\x94 \xf0\x9f\x8e\xb9")},
        {"line and paragraph separators", juce::String::fromUTF8 ("Bench\xe2\x80\xa8Synth\xe2\x80\xa9")},
        {"line breaks", "Bench\r\nSynth\n"},
    };

    for (const auto& c : cases)
    {
        for (auto& device : devices)
            device->unplug();

        devices.clear();
        productName = c.text;
        deviceName = c.text;
        writeTargets ({{"1.30", c.text}});
        plugDevice ("Emulated MIDI 1");

        for (const auto* args : {"list --json", "check --json", "update --yes --json"})
        {
            SCOPED_TRACE (std::string (c.name) + ", " + args);
            ASSERT_EQ (run (args), CliExitStatus::success) << errors();

            const auto text = output().toStdString();
            // nlohmann's parser is used because it rejects what is not strict JSON. The document
            // must also have no carriage return anywhere and end with a newline.
            EXPECT_EQ (text.find ('\r'), std::string::npos);
            EXPECT_EQ (text.back(), '\n');

            nlohmann::json document;
            ASSERT_NO_THROW (document = nlohmann::json::parse (text)) << text;

            // update's document has a single device, while list and check have a devices array.
            const auto& device = document.contains ("device") ? document["device"] : document["devices"][0];
            EXPECT_EQ (device["product"], c.text.toStdString());

            // Only the update document carries instructions.
            if (document.contains ("instructions"))
            {
                EXPECT_EQ (document["instructions"], c.text.toStdString());
            }
        }
    }
}

TEST_F (CliRunnerTest, ListAndCheckAsJsonGiveADocumentOnEveryFailure)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        int expectedStatus;
        const char* expectedError;
    };

    // Every case runs for both commands. The loop deletes the targets file first, so "no targets
    // file" needs no arrangement of its own.
    const Case cases[] = {
        {"no targets file", [this] { plugDevice ("Emulated MIDI 1"); }, CliExitStatus::noConnection,
         "A server connection could not be established"},
        {"invalid targets file",
         [this]
         {
             targetsFile.replaceWithText ("<Config><Brand>");
             plugDevice ("Emulated MIDI 1");
         },
         CliExitStatus::invalidTargetsFile, "The downloaded targets file is corrupt or invalid"},
        {"no devices", [this] { writeTargets ({{"1.30"}}); }, CliExitStatus::noDevicesFound,
         "No supported devices were detected"},
        {"cancelled",
         [this]
         {
             writeTargets ({{"1.30"}});
             plugDevice ("Emulated MIDI 1");
             // A request made before the run cancels it at the start.
             cancellation->request();
         },
         CliExitStatus::cancelled, "The update process was aborted"},
    };

    for (const auto* command : {"list --json", "check --json"})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + ", " + command);

            for (auto& device : devices)
                device->unplug();

            devices.clear();
            targetsFile.deleteFile();
            startAfresh();
            c.arrange();

            EXPECT_EQ (run (command), c.expectedStatus);

            nlohmann::json document;
            ASSERT_NO_THROW (document = nlohmann::json::parse (output().toStdString())) << output();
            EXPECT_EQ (document["exitStatus"], c.expectedStatus);
            // A failure still gives a whole document: the status, an empty devices array and an
            // error text.
            EXPECT_EQ (document["devices"], nlohmann::json::array());
            ASSERT_TRUE (document["error"].is_string());
            EXPECT_TRUE (juce::String (document["error"].get<std::string>()).startsWith (c.expectedError));
        }
    }

    // Checked outside the loop: with nothing newer, check still lists the device, with an empty
    // versions array and the up-to-date message as error. A successful list gives error as null.
    writeTargets ({{"1.10"}, {"1.23"}});
    plugDevice ("Emulated MIDI 1");
    startAfresh();

    EXPECT_EQ (run ("check --json"), CliExitStatus::noUpdateAvailable);
    const auto document = nlohmann::json::parse (output().toStdString());
    EXPECT_EQ (document["exitStatus"], CliExitStatus::noUpdateAvailable);
    EXPECT_EQ (document["error"], "Your device's firmware is already up to date");
    EXPECT_EQ (document["devices"][0]["versions"], nlohmann::json::array());

    EXPECT_EQ (run ("list --json"), CliExitStatus::success);
    EXPECT_TRUE (nlohmann::json::parse (output().toStdString())["error"].is_null());
}

// An escape sequence in a product name could hide the rest of the question
// ("\x1b[8m" makes text invisible), and one in a device's reply could rewrite
// the terminal's title or colours.
TEST_F (CliRunnerTest, CatalogueAndDeviceTextsReachTheTerminalEscaped)
{
    productName = juce::String::fromUTF8 ("Bench\x1b[8mHidden\x1b[0m Synth");
    deviceName = juce::String::fromUTF8 ("Studio\x1b]0;title\x07 Q\r");
    // Escape characters also go into the post instructions, the release date and the pre-update
    // instructions, so each place the runner prints a catalogue text is covered.
    writeTargets ({{"1.30", juce::String::fromUTF8 ("Power off\x1b[2J\nthen on"), {}, "2026\x1b[1m-12-01"}},
                  juce::String::fromUTF8 ("Hold\xc2\x9b"
                                          "8m Shift\nand power on"));
    plugDevice ("Emulated MIDI 1");

    // None of ESC, BEL, CR or the bytes C2 9B may reach either stream as they are.
    const auto isClean = [] (const juce::String& text)
    { return !text.containsAnyOf (juce::String::fromUTF8 ("\x1b\x07\r\xc2\x9b")); };

    for (const auto* args : {"list", "check", "update", "update --yes"})
    {
        SCOPED_TRACE (args);
        // Each run acts as a terminal with "no" typed, so update without --yes asks and then
        // cancels. The status is not checked here.
        run (args, true, "no\n");
        EXPECT_TRUE (isClean (output())) << output();
        EXPECT_TRUE (isClean (errors())) << errors();
        // The escapes are not dropped but shown as text.
        EXPECT_TRUE ((output() + errors()).contains ("\\x1b")) << output() << errors();
    }

    // Instructions are meant to be read over several lines.
    EXPECT_TRUE (output().contains ("Power off\\x1b[2J\nthen on\n")) << output();
    EXPECT_TRUE (errors().contains ("Hold\\u009b8m Shift\nand power on\n")) << errors();
}

TEST_F (CliRunnerTest, AVersionListedTwiceIsTheFirstOfTheTwo)
{
    // Both revisions are 1.30. The newest-newer choice and --version 1.30 must both take the
    // first, as its post instructions in the output show.
    writeTargets ({{"1.30", "the first 1.30"}, {"1.30", "the second 1.30"}});

    for (const auto* args : {"update --yes", "update --yes --version 1.30"})
    {
        for (auto& device : devices)
            device->unplug();

        devices.clear();
        plugDevice ("Emulated MIDI 1");

        ASSERT_EQ (run (args), CliExitStatus::success) << args << errors();
        EXPECT_TRUE (output().contains ("the first 1.30")) << args << output();
    }
}

#if !JUCE_WINDOWS
TEST_F (CliRunnerTest, AFileTheCommandLineNamesThatCannotBeReadSaysWhy)
{
    writeTargets (olderNewerAndNewest);
    plugDevice ("Emulated MIDI 1");
    const auto missing = folder.getChildFile ("missing.xml").getFullPathName();
    const auto fifo = folder.getChildFile ("pipe");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::StringArray args;
        int expectedStatus;
        juce::String expectedError;
    };

    const Case cases[] = {
        {{"--targets", missing, "list"},
         CliExitStatus::noConnection,
         "cannot read the targets file '" + missing + "': it does not exist"},
        {{"--targets", "file://" + missing, "list"},
         CliExitStatus::noConnection,
         "cannot read the targets file '" + missing + "': it does not exist"},
        {{"--targets", folder.getFullPathName(), "list"},
         CliExitStatus::noConnection,
         "cannot read the targets file '" + folder.getFullPathName() + "': it is a folder"},
        {{"--targets", fifo.getFullPathName(), "list"},
         CliExitStatus::noConnection,
         "cannot read the targets file '" + fifo.getFullPathName() + "': it is not a regular file"},
        {{"update", "--image", fifo.getFullPathName(), "--device", "1", "--yes"},
         CliExitStatus::usageError,
         "cannot read the image file '" + fifo.getFullPathName() + "': it is not a regular file"},
        {{"--targets", "UpdateTargets.xml", "list"}, CliExitStatus::success, ""},
    };

    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    // The working directory changes only for the relative-name case. The loop uses EXPECT alone,
    // so the restore after it is always reached.
    ASSERT_TRUE (folder.setAsCurrentWorkingDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        out.str ({});
        errorBuffer.str ({});
        std::istringstream in;
        // With no built-in sources, only --targets supplies a catalogue.
        CliRunner runner (ports, {out, err, in, false}, {}, *cancellation);

        EXPECT_EQ (runner.run (c.args), c.expectedStatus);
        EXPECT_EQ (errors(), c.expectedError.isEmpty() ? "" : "tarnfield-cli: " + c.expectedError + "\n");
    }

    previousDirectory.setAsCurrentWorkingDirectory();
}
#endif

TEST_F (CliRunnerTest, VerboseTracesEverySysexMessageBothWays)
{
    writeTargets (olderNewerAndNewest);
    plugDevice ("Emulated MIDI 1");

    ASSERT_EQ (run ("--verbose list"), CliExitStatus::success);
    EXPECT_TRUE (output().startsWith ("1  Bench Synth"));

    // A trace line is a millisecond timestamp, a direction, and hex bytes from F0 to F7. Every
    // line of standard error must match, so verbose adds nothing else to a list run.
    const std::regex traceLine ("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (out|in) F0( [0-9A-F]{2})* F7");
    int sent = 0, received = 0;

    for (const auto& line : juce::StringArray::fromLines (errors().trimEnd()))
    {
        EXPECT_TRUE (std::regex_match (line.toStdString(), traceLine)) << line;
        sent += line.contains (" out ") ? 1 : 0;
        received += line.contains (" in ") ? 1 : 0;
    }

    EXPECT_GE (sent, 1);
    EXPECT_GE (received, 1);

    // Without --verbose, the same list leaves standard error empty.
    ASSERT_EQ (run ("list"), CliExitStatus::success);
    EXPECT_EQ (errors(), "");
}
} // namespace
