/*
 * Tests scanForDevices, which takes a catalogue of products and a MidiPortSystem and returns the
 * devices that answered, with every port closed afterwards. Port pairing is watched through
 * SilentPortRecorder, which never answers but logs which host input was open whenever an output
 * received a request. Device behaviour comes from an EmulatedDevice plugged into VirtualMidiPorts,
 * directly or through EmulatedDeviceBench. Its command log and ignored-message count show what the
 * scan sent. The cases cover the order in which pairs are tried, stopping on request, empty
 * catalogues and an unknown brand, update mode, repeated product IDs, a trailing unsolicited
 * message, and broken answers that must drop only their own pair.
 */
#include "device/DeviceScan.h"
#include "device/DeviceProtocol.h"
#include "tests/support/EmulatedDeviceBench.h"
#include "tests/support/PulledInputPorts.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
using Bytes = EmulatedDevice::Bytes;

// A catalogue entry with brand Quenby, family 0x20, and product and update product ID 0x05, the
// same IDs the tests pass to EmulatedDeviceConfig::quenby. It has a single port entry of the given
// name and count.
ProductInfo quenbyProduct (const juce::String& portName, int count = 1)
{
    ProductInfo product;
    product.name = "Q";
    product.brand = BrandCode::Quenby;
    product.familyId = 0x20;
    product.productId = 0x05;
    product.updateProductId = 0x05;
    product.ports.push_back ({portName, count});
    return product;
}

// Silent ports that note, for every identification request, which host input
// was open on which output it arrived.
class SilentPortRecorder
{
public:
    // Each sink's listener captures this recorder and the output's name, so every request arriving
    // on that output is logged under it.
    SilentPortRecorder (VirtualMidiPorts& ports, juce::StringArray inputNames, juce::StringArray outputNames)
    {
        for (const auto& name : inputNames)
            sources.push_back (&ports.addInput (name));

        for (const auto& name : outputNames)
        {
            auto& sink = ports.addOutput (name);
            sinks.push_back (&sink);
            sink.setListener ([this, name] (const juce::MidiMessage&) { record (name); });
        }
    }

    // Listeners are cleared first, so a message delivered late cannot call record on a recorder
    // being destroyed.
    ~SilentPortRecorder()
    {
        for (auto* sink : sinks)
            sink->setListener (nullptr);
    }

    // record can be reached through the ports' delivery while the test reads the log. Both take
    // the lock, and the reader gets a copy.
    juce::StringArray getTriedPairs() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return tried;
    }

private:
    // Logs the input that the host had open when the request arrived. If several are open, the
    // last in list order wins; if none is open, the pair reads " -> " plus the output name.
    void record (const juce::String& outputName)
    {
        juce::String input;
        for (auto* source : sources)
            if (source->isOpenByHost())
                input = source->getName();

        const std::lock_guard<std::mutex> guard (lock);
        tried.add (input + " -> " + outputName);
    }

    std::vector<VirtualMidiSource*> sources;
    std::vector<VirtualMidiSink*> sinks;
    mutable std::mutex lock;
    juce::StringArray tried;
};

struct PairOrderCase
{
    const char* entryName;
    int count;
    std::vector<const char*> expectedPairs;
};

void PrintTo (const PairOrderCase& c, std::ostream* os)
{
    *os << "entry \"" << c.entryName << "\" count " << c.count;
}

class DeviceScanPairOrderTest : public ::testing::TestWithParam<PairOrderCase>
{
};

TEST_P (DeviceScanPairOrderTest, TriesMatchingPairsInOrderFromTheCountThPort)
{
    VirtualMidiPorts ports;
    SilentPortRecorder recorder (ports, {"USB In 1", "MIDI In", "USB In 2"},
                                 {"USB Out 1", "Other", "USB Out 2"});

    const TargetsInfo catalogue{quenbyProduct (GetParam().entryName, GetParam().count)};
    EXPECT_TRUE (scanForDevices (catalogue, ports).empty());
    // The log is read only after the ports go idle, so late deliveries are counted. The two zero
    // counts show the scan closed every port it opened.
    ASSERT_TRUE (ports.waitUntilIdle (2000));

    juce::StringArray expected;
    for (auto* pair : GetParam().expectedPairs)
        expected.add (pair);
    EXPECT_EQ (recorder.getTriedPairs(), expected);
    EXPECT_EQ (ports.getNumOpenInputs(), 0);
    EXPECT_EQ (ports.getNumOpenOutputs(), 0);
}

// With "USB" and count 1, only "USB In 1"/"USB In 2" and "USB Out 1"/"USB Out 2" match, and each
// input is tried with each output, inputs outermost. Count 2 starts from the second match on each
// side, leaving one pair. Count 0 acts like 1, and count 3 passes both matches, giving nothing.
// "usb" finds nothing, so the match is case-sensitive. "In 2" names no output, so it gives no
// pair.
INSTANTIATE_TEST_SUITE_P (
    Counts, DeviceScanPairOrderTest,
    ::testing::Values (PairOrderCase{"USB",
                                     1,
                                     {"USB In 1 -> USB Out 1", "USB In 1 -> USB Out 2",
                                      "USB In 2 -> USB Out 1", "USB In 2 -> USB Out 2"}},
                       PairOrderCase{"USB", 2, {"USB In 2 -> USB Out 2"}},
                       PairOrderCase{"USB",
                                     0,
                                     {"USB In 1 -> USB Out 1", "USB In 1 -> USB Out 2",
                                      "USB In 2 -> USB Out 1", "USB In 2 -> USB Out 2"}},
                       PairOrderCase{"USB", 3, {}}, PairOrderCase{"usb", 1, {}},
                       PairOrderCase{"In 2", 1, {}}),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

// Cancel and quit during a scan over ports that never answer used to wait
// for every pair's time limits in turn.
TEST (DeviceScanTest, AStopRequestEndsTheScanBeforeTheNextPair)
{
    VirtualMidiPorts ports;
    SilentPortRecorder recorder (ports, {"USB In 1", "USB In 2"}, {"USB Out 1", "USB Out 2"});
    const TargetsInfo catalogue{quenbyProduct ("USB", 1)};
    int questions = 0;

    // The stop predicate answers true only from its second call on, and only once a pair has been
    // logged. The first call lets pair one run; the second ends the scan, so questions ends at 2
    // and just one pair is tried.
    const auto found = scanForDevices (
        catalogue, ports, [&] { return ++questions > 1 && !recorder.getTriedPairs().isEmpty(); });

    EXPECT_TRUE (found.empty());
    ASSERT_TRUE (ports.waitUntilIdle (2000));
    EXPECT_EQ (recorder.getTriedPairs(), juce::StringArray ("USB In 1 -> USB Out 1"));
    EXPECT_EQ (questions, 2);
    EXPECT_EQ (ports.getNumOpenInputs(), 0);
    EXPECT_EQ (ports.getNumOpenOutputs(), 0);
}

TEST (DeviceScanTest, NothingToScanFindsNothing)
{
    VirtualMidiPorts noPorts;
    // Covers three cases: no ports at all, an empty catalogue over a live device, and a product
    // whose brand is unknown.
    EXPECT_TRUE (scanForDevices ({quenbyProduct ("USB")}, noPorts).empty());

    EmulatedDeviceBench bench (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x05));
    EXPECT_TRUE (scanForDevices ({}, bench.ports).empty());

    // Without a known brand there is no manufacturer ID to address the device with.
    auto unknownBrand = bench.product;
    unknownBrand.brand = BrandCode::Unknown;
    EXPECT_TRUE (scanForDevices ({unknownBrand}, bench.ports).empty());
    // An empty command log and no ignored messages show that none of the three cases sent the
    // device anything.
    EXPECT_TRUE (bench.device.getCommandLog().empty());
    EXPECT_EQ (bench.device.getIgnoredMessageCount(), 0);
}

TEST (DeviceScanTest, FindsTheDeviceWithItsIdentityAndLeavesItClosed)
{
    auto config = EmulatedDeviceConfig::quenby (0x20, 0x05, 0x05);
    config.deviceId = 0x11;
    config.deviceName = "  Studio A  ";
    config.versionHigh = 0x02;
    config.versionLow = 0x05;
    EmulatedDeviceBench bench (config);

    // The first catalogue entry names a port that does not exist and yields nothing, so the one
    // result comes from the bench's product.
    TargetsInfo catalogue{quenbyProduct ("Nothing here"), bench.product};
    const auto found = scanForDevices (catalogue, bench.ports);

    ASSERT_EQ (found.size(), 1u);
    const auto& device = *found.front();
    // The configured name "  Studio A  " comes back trimmed, and the version bytes 0x02 and 0x05
    // read as "2.05".
    EXPECT_EQ (device.getDeviceName(), "Studio A");
    EXPECT_EQ (device.getFirmwareVersion(), "2.05");
    EXPECT_FALSE (device.isWaitingForUpdate());
    EXPECT_EQ (device.getCurrentHeader().deviceId, 0x11);
    EXPECT_EQ (device.getProduct().name, bench.product.name);
    EXPECT_EQ (bench.ports.getNumOpenInputs(), 0);

    // After the catalogue is cleared, the device still reports its product's port, so it holds its
    // own copy of the product.
    catalogue.clear();
    EXPECT_EQ (device.getProduct().ports.size(), 1u);
}

TEST (DeviceScanTest, DeviceInUpdateModeAnswersItsUpdateProductIdAndIsNotAskedForAVersion)
{
    auto config = EmulatedDeviceConfig::strella (0x48, 0x04, 0x14);
    config.startsInUpdateMode = true;
    EmulatedDeviceBench bench (config);

    // The device ignores the request made with its normal product ID and answers only the one made
    // with its update product ID. It is never asked for a version, and its version stays empty.
    const auto found = scanForDevices ({bench.product}, bench.ports);

    ASSERT_EQ (found.size(), 1u);
    EXPECT_TRUE (found.front()->isWaitingForUpdate());
    EXPECT_EQ (found.front()->getFirmwareVersion(), "");

    const auto log = bench.device.getCommandLog();
    ASSERT_EQ (log.size(), 1u);
    EXPECT_TRUE (log[0].viaUpdateProductId);
    EXPECT_EQ (bench.device.countCommands (DeviceProtocol::readVersionCommand), 0);
    EXPECT_EQ (bench.device.getIgnoredMessageCount(), 1); // the first request, with the normal product ID
}

TEST (DeviceScanTest, SameProductIdsAreNotAskedTwice)
{
    EmulatedDeviceBench bench (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x05));
    // A silent device makes the scan try every request it has. The product ID and update product
    // ID are both 0x05, so only one identification is sent.
    bench.device.setSilent (true);

    EXPECT_TRUE (scanForDevices ({bench.product}, bench.ports).empty());
    EXPECT_EQ (bench.device.countCommands (DeviceProtocol::identifyCommand), 1);
}

// One product sends a second message after its identification reply; it must
// be drained, or it would answer the version request. Also where the input
// hands messages over only to the thread that waits for them.
TEST (DeviceScanTest, ExtraMessageAfterIdentificationIsDrained)
{
    // In every row, found follows sendsExtraMessage. pulled repeats each case through
    // PulledInputPorts.
    struct Case
    {
        bool sendsExtraMessage;
        bool pulled;
        bool found;
    } const cases[] = {{true, false, true}, {false, false, false}, {true, true, true}, {false, true, false}};

    for (const auto& c : cases)
    {
        EmulatedDeviceBench bench (EmulatedDeviceConfig::quenby (0x33, 0x02, 0x12));
        PulledInputPorts pulledPorts (bench.ports);
        if (c.sendsExtraMessage)
            bench.device.setMessageAfterIdentification (
                EmulatedDevice::UnsolicitedMessage{0x02, std::nullopt, 50});

        // The cast gives both branches the common type MidiPortSystem, so either set of ports can
        // be passed.
        const auto found = scanForDevices (
            {bench.product}, c.pulled ? static_cast<MidiPortSystem&> (pulledPorts) : bench.ports);

        ASSERT_EQ (found.size(), c.found ? 1u : 0u) << "pulled " << c.pulled;
        if (c.found)
        {
            EXPECT_EQ (found.front()->getFirmwareVersion(), "1.23");
        }
    }
}

TEST (DeviceScanTest, MalformedOrFailingAnswersDropOnlyThatPair)
{
    // Each case breaks one step on the first device only: a short reply, a truncated frame, an
    // error report, or silence.
    struct Case
    {
        const char* what;
        std::function<void (EmulatedDevice&)> misbehave;
    } const cases[] = {
        {"identification reply too short",
         [] (EmulatedDevice& d) {
             d.setReplyPayload (DeviceProtocol::identifyCommand, Bytes{0x10, 0, 0});
         }},
        {"version reply too short",
         [] (EmulatedDevice& d) { d.setReplyPayload (DeviceProtocol::readVersionCommand, Bytes{0x01}); }},
        {"frame shorter than a header", [] (EmulatedDevice& d)
         { d.addFault (DeviceProtocol::identifyCommand, EmulatedDevice::Fault::truncatedHeader()); }},
        {"error report on the version request", [] (EmulatedDevice& d)
         { d.addFault (DeviceProtocol::readVersionCommand, EmulatedDevice::Fault::errorReport (0)); }},
        {"silent on the version request", [] (EmulatedDevice& d)
         { d.addFault (DeviceProtocol::readVersionCommand, EmulatedDevice::Fault::silence()); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VirtualMidiPorts ports;
        EmulatedDevice broken (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x05));
        EmulatedDevice healthy (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x05));
        broken.plugInto (ports, "Emulated MIDI 1");
        healthy.plugInto (ports, "Emulated MIDI 2");
        c.misbehave (broken);

        // Every input is tried with every output; only the healthy pair answers.
        const auto found = scanForDevices ({quenbyProduct ("Emulated MIDI")}, ports);

        ASSERT_EQ (found.size(), 1u);
        // The broken device was plugged in first and the healthy one second. The one result is
        // therefore the pair at index 1 on both sides, and the crossed pairs give nothing.
        EXPECT_EQ (found.front()->getInputIndex(), 1);
        EXPECT_EQ (found.front()->getOutputIndex(), 1);
        EXPECT_EQ (ports.getNumOpenInputs(), 0);
        broken.detach();
        healthy.detach();
    }
}

TEST (DeviceScanTest, ShortIdentificationReplyGivesNoNameAndCatalogueOrderIsKept)
{
    VirtualMidiPorts ports;
    EmulatedDevice first (EmulatedDeviceConfig::quenby (0x20, 0x05, 0x05));
    EmulatedDevice second (EmulatedDeviceConfig::strella (0x48, 0x04, 0x14));
    first.plugInto (ports, "Port A");
    second.plugInto (ports, "Port B");
    // A five-byte identification payload leaves the first device without a name. It is still
    // found, and its version is still read.
    first.setReplyPayload (DeviceProtocol::identifyCommand, Bytes{0x10, 0, 0, 0, 0});

    const auto secondProduct = second.getConfig().toProduct ("Port B");
    // The Strella entry is listed first although its port was plugged in second. The results must
    // keep catalogue order, not port order.
    const auto found = scanForDevices ({secondProduct, quenbyProduct ("Port A")}, ports);

    ASSERT_EQ (found.size(), 2u);
    EXPECT_EQ (found[0]->getProduct().brand, BrandCode::Strella);
    EXPECT_EQ (found[0]->getDeviceName(), "Emulated Device");
    EXPECT_EQ (found[1]->getProduct().brand, BrandCode::Quenby);
    EXPECT_EQ (found[1]->getDeviceName(), "");
    EXPECT_EQ (found[1]->getFirmwareVersion(), "1.23");
    first.detach();
    second.detach();
}
} // namespace
