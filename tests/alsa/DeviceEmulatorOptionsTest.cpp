/*
 * Checks that DeviceEmulatorOptions survives a round trip through toArguments() and parse(), that
 * the required arguments alone leave every other setting at its default, and that a table of
 * malformed command lines each makes parse() throw std::invalid_argument. Each rejected case is
 * built from requiredArguments with with() and without(), so it differs from a command line that
 * parses by one argument added, removed or replaced.
 */
#include "emulator/DeviceEmulatorOptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
using Fault = EmulatedDevice::Fault;
using FaultKind = EmulatedDevice::FaultKind;

// The base command line for the tests: these alone parse, and removing --raw or --update-product
// makes parse() throw.
const juce::StringArray requiredArguments{"--raw=/dev/snd/midiC0D0", "--brand=quenby", "--family=0x20",
                                          "--product=5", "--update-product=0x15"};

// Takes `arguments` by value, so the shared requiredArguments stay untouched; the copy gets `more`
// appended and is returned.
juce::StringArray with (juce::StringArray arguments, const juce::StringArray& more)
{
    arguments.addArray (more);
    return arguments;
}

// Everything set away from its default survives toArguments() and parse().
TEST (DeviceEmulatorOptionsTest, ParsesWhatToArgumentsWrites)
{
    DeviceEmulatorOptions options;
    options.rawDevicePath = "/dev/snd/midiC1D0";
    // Every field below is set away from its default, so a value that parse() loses or falls back
    // on shows up as a difference.
    options.config = EmulatedDeviceConfig::strella (0x48, 0x04, 0x14);
    options.config.deviceId = 0x21;
    // The name holds '=', ',' and quotes, characters that could end or split an argument value;
    // the round trip must give it back unchanged.
    options.config.deviceName = "Keys = 88, \"grand\"";
    options.config.versionHigh = 0x0A;
    options.config.versionLow = 0x03;
    options.config.startsInUpdateMode = true;
    options.config.enterUpdateBehaviour = EmulatedDeviceConfig::EnterUpdateBehaviour::Refuse;
    options.config.enterUpdateErrorCode = 13;
    options.config.blockSize = 1024;
    // The second region sits high in the 32-bit range, so a start or length read as a signed or
    // narrower number would not compare equal.
    options.config.writableRegions = {{0x0, 0x4000}, {0x7FFF0000, 0xFFFF}};
    options.config.clipWritesAtRegionEnd = true;
    options.faults = {{0x7A, Fault::errorReport (12, 2)},
                      {0x01, Fault::silence()},
                      {0x09, Fault::lateReply (600, 1)},
                      {0x78, Fault::wrongCommand (0x7E, 3)}};
    options.silent = true;
    options.realtimeNoiseBefore = 2;
    options.realtimeNoiseAfter = 1;
    options.drainBytesPerSecond = 3125;
    options.flashReportPath = "/tmp/flash.bin";
    options.commandLogPath = "/tmp/commands.txt";

    const auto parsed = DeviceEmulatorOptions::parse (options.toArguments());

    // Comparing the two argument lists covers every field that toArguments() writes; the field
    // checks below also hold if toArguments() itself leaves a field out.
    EXPECT_EQ (parsed.toArguments(), options.toArguments());
    EXPECT_EQ (parsed.rawDevicePath, options.rawDevicePath);
    // The test expects parse() to restore the long manufacturer id that the strella config
    // carries.
    EXPECT_TRUE (parsed.config.longManufacturerId);
    EXPECT_EQ (parsed.config.manufacturerId, 0x7E2A);
    EXPECT_EQ (parsed.config.deviceName, options.config.deviceName);
    EXPECT_EQ (parsed.config.enterUpdateErrorCode, 13);
    ASSERT_EQ (parsed.config.writableRegions.size(), 2u);
    EXPECT_EQ (parsed.config.writableRegions[1].start, 0x7FFF0000u);
    EXPECT_EQ (parsed.config.writableRegions[1].length, 0xFFFFu);
    ASSERT_EQ (parsed.faults.size(), 4u);
    EXPECT_EQ (parsed.faults[0].first, 0x7A);
    EXPECT_EQ (parsed.faults[0].second.kind, FaultKind::ErrorReport);
    EXPECT_EQ (parsed.faults[0].second.errorCode, 12);
    EXPECT_EQ (parsed.faults[0].second.times, 2);
    EXPECT_EQ (parsed.faults[1].second.times, EmulatedDevice::forever);
    EXPECT_EQ (parsed.faults[2].second.delayMs, 600);
    EXPECT_EQ (parsed.faults[3].second.replyCommand, 0x7E);
    EXPECT_EQ (parsed.drainBytesPerSecond, 3125);
}

TEST (DeviceEmulatorOptionsTest, TheRequiredArgumentsAloneGiveTheDefaults)
{
    const auto parsed = DeviceEmulatorOptions::parse (requiredArguments);
    // A default-constructed config is the reference, so the test follows any change to the
    // defaults instead of hard-coding them.
    const EmulatedDeviceConfig defaults;

    EXPECT_EQ (parsed.config.familyId, 0x20);
    EXPECT_EQ (parsed.config.productId, 0x05);
    EXPECT_EQ (parsed.config.updateProductId, 0x15);
    EXPECT_EQ (parsed.config.deviceId, defaults.deviceId);
    EXPECT_EQ (parsed.config.blockSize, defaults.blockSize);
    EXPECT_EQ (parsed.config.writableRegions.size(), defaults.writableRegions.size());
    EXPECT_TRUE (parsed.faults.empty());
    EXPECT_FALSE (parsed.silent);
    EXPECT_EQ (parsed.flashReportPath, "");
}

// `name` becomes the test's instance name through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P, so each must be unique and usable as a gtest name.
struct RejectedCase
{
    const char* name;
    juce::StringArray arguments;
};

class DeviceEmulatorOptionsRejectTest : public ::testing::TestWithParam<RejectedCase>
{
};

TEST_P (DeviceEmulatorOptionsRejectTest, RefusesTheArguments)
{
    // Only the exception type is checked, not its message.
    EXPECT_THROW (DeviceEmulatorOptions::parse (GetParam().arguments), std::invalid_argument);
}

// removeString() matches the whole string, so `argument` must equal an entry of requiredArguments
// exactly or nothing is removed.
juce::StringArray without (const juce::String& argument)
{
    auto arguments = requiredArguments;
    arguments.removeString (argument);
    return arguments;
}

// GivenTwice repeats --raw with another path, NotAnOption has no leading dashes, and
// FlagWithAValue and ValueMissing cover both ways of getting the form of a flag and a valued
// option wrong.
INSTANTIATE_TEST_SUITE_P (
    Arguments, DeviceEmulatorOptionsRejectTest,
    ::testing::Values (
        RejectedCase{"NoRawDevice", without ("--raw=/dev/snd/midiC0D0")},
        RejectedCase{"NoUpdateProduct", without ("--update-product=0x15")},
        RejectedCase{"NotAnOption", with (requiredArguments, {"extra"})},
        RejectedCase{"UnknownOption", with (requiredArguments, {"--colour=red"})},
        RejectedCase{"GivenTwice", with (requiredArguments, {"--raw=/dev/snd/midiC1D0"})},
        RejectedCase{"UnknownBrand", with (without ("--brand=quenby"), {"--brand=other"})},
        RejectedCase{"NotANumber", with (without ("--family=0x20"), {"--family=0xZZ"})},
        RejectedCase{"IdAboveAByte", with (without ("--family=0x20"), {"--family=256"})},
        RejectedCase{"BlockSizeAboveSixteenBits", with (requiredArguments, {"--block-size=65536"})},
        RejectedCase{"FlagWithAValue", with (requiredArguments, {"--silent=yes"})},
        RejectedCase{"ValueMissing", with (requiredArguments, {"--name"})},
        RejectedCase{"RegionWithoutLength", with (requiredArguments, {"--regions=0x0+"})},
        RejectedCase{"VersionWithOneByte", with (requiredArguments, {"--firmware-version=0x01"})},
        RejectedCase{"FaultWithoutItsValue", with (requiredArguments, {"--fault=0x7A:error"})},
        RejectedCase{"FaultWithAValueItTakesNot", with (requiredArguments, {"--fault=0x7A:silence:3"})},
        RejectedCase{"UnknownFault", with (requiredArguments, {"--fault=0x7A:explode"})},
        RejectedCase{"ErrorCodeForAcknowledge", with (requiredArguments, {"--enter-update=acknowledge:11"})},
        RejectedCase{"NoDrainAtAll", with (requiredArguments, {"--drain-rate=0"})}),
    [] (const ::testing::TestParamInfo<RejectedCase>& info) { return std::string (info.param.name); });
} // namespace
