#include "platform/CommandLineArguments.h"

#include <gtest/gtest.h>

namespace
{
struct DecodeCase
{
    const char* name;
    const char* bytes;
    // The expected text as UTF-8.
    const char* text;
};

// U+FFFD in UTF-8.
#define REPLACEMENT "\xEF\xBF\xBD"

const DecodeCase decodeCases[] = {
    {"Ascii", "--targets", "--targets"},
    {"TwoThreeAndFourByteForms", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9",
     "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9"},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"Latin1Byte", "caf\xE9.xml", "caf" REPLACEMENT ".xml"},
    {"StrayContinuationBytes", "\x80\xBFx", REPLACEMENT REPLACEMENT "x"},
    {"SequenceCutShortByTheEnd", "a\xE2\x82", "a" REPLACEMENT REPLACEMENT},
    {"SequenceCutShortByAnAsciiByte",
     "\xF0\x9F"
     "a",
     REPLACEMENT REPLACEMENT "a"},
    {"OverlongZero", "\xC0\x80", REPLACEMENT REPLACEMENT},
    {"OverlongSlash", "\xE0\x80\xAF", REPLACEMENT REPLACEMENT REPLACEMENT},
    {"Surrogate", "\xED\xA0\x80", REPLACEMENT REPLACEMENT REPLACEMENT},
    {"BeyondU10FFFF", "\xF4\x90\x80\x80", REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT},
    {"BytesThatNeverLead", "\xF8\xFE\xFF", REPLACEMENT REPLACEMENT REPLACEMENT},
    {"Empty", "", ""},
};

class CommandLineArgumentsDecodeTest : public ::testing::TestWithParam<DecodeCase>
{
};
} // namespace

// Each malformed byte stands for one U+FFFD and the text goes on after it:
// what the user typed stays recognisable in an error message, and JUCE never
// sees bytes its own conversion would copy past the end of its buffer.
TEST_P (CommandLineArgumentsDecodeTest, GivesUtf8WithEachMalformedByteReplaced)
{
    const auto& c = GetParam();
    const auto text = CommandLineArguments::decode (c.bytes);

    EXPECT_STREQ (text.toRawUTF8(), c.text);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int)text.getNumBytesAsUTF8()));
}

INSTANTIATE_TEST_SUITE_P (Bytes, CommandLineArgumentsDecodeTest, ::testing::ValuesIn (decodeCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (CommandLineArgumentsTest, FromArgvLeavesOutTheProgramName)
{
    const char* const argv[] = {"tarnfield-cli", "update", "--version", "1.30\xFF"};

    const auto arguments = CommandLineArguments::fromArgv (4, argv);

    ASSERT_EQ (arguments.size(), 3);
    EXPECT_EQ (arguments[0], "update");
    EXPECT_EQ (arguments[1], "--version");
    EXPECT_STREQ (arguments[2].toRawUTF8(), "1.30" REPLACEMENT);
}
