/*
 * Checks that SHA-256 hex digests are computed correctly and that describeImageMismatch compares
 * image bytes with the size and hash a RevisionInfo names. Each MismatchCase pairs image bytes
 * with an expected revision and the exact message, which is empty when the image is accepted. The
 * table runs once per row, and each test is named by its name field.
 */
#include "catalogue/ImageIntegrity.h"
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// SHA-256 of "abc", from FIPS 180-2.
const char* const abcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Copies the string's bytes without a terminator, so "abc" gives a three-byte block.
juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// An empty hash or an absent size switches that check off, as the NothingExpected row shows.
RevisionInfo expecting (const juce::String& sha256, std::optional<juce::int64> size)
{
    RevisionInfo revision;
    revision.version = "1.30";
    revision.imageSha256 = sha256;
    revision.imageSize = size;
    return revision;
}

TEST (ImageIntegrity, ComputesSha256)
{
    EXPECT_EQ (Sha256::hexDigestOf ("abc", 3), abcSha256);
    // Zero bytes of input must still give a full 64-digit digest.
    EXPECT_EQ (Sha256::hexDigestOf ("", 0),
               "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

struct MismatchCase
{
    const char* name;
    std::string image;
    RevisionInfo revision;
    const char* expectedText;
};

// Lets gtest print a row by its name instead of dumping its bytes.
void PrintTo (const MismatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImageMismatchTest : public testing::TestWithParam<MismatchCase>
{
};

TEST_P (ImageMismatchTest, SaysWhatWasExpectedAndWhatArrived)
{
    const auto& c = GetParam();
    EXPECT_EQ (describeImageMismatch (bytesOf (c.image), c.revision).toStdString(), c.expectedText);
}

// Size is checked before the hash: EmptyImage reports the wrong size although its hash is also
// wrong. The hash comparison ignores case. Digests in messages are cut to their first twelve hex
// digits followed by "...".
const MismatchCase mismatchCases[] = {
    {"NothingExpected", "abc", expecting ({}, std::nullopt), ""},
    {"SizeAndHashMatch", "abc", expecting (abcSha256, 3), ""},
    {"HashInUpperCaseMatches", "abc", expecting (juce::String (abcSha256).toUpperCase(), std::nullopt), ""},
    {"WrongSize", "abcd", expecting ({}, 3),
     "The firmware image has the wrong size: expected 3 bytes, received 4 bytes"},
    {"EmptyImage", "", expecting (abcSha256, 3),
     "The firmware image has the wrong size: expected 3 bytes, received 0 bytes"},
    {"SameSizeOtherBytes", "abd", expecting (abcSha256, 3),
     "The firmware image is damaged: expected SHA-256 ba7816bf8f01..., received a52d159f262b..."},
    {"HashOnly", "abd", expecting (abcSha256, std::nullopt),
     "The firmware image is damaged: expected SHA-256 ba7816bf8f01..., received a52d159f262b..."},
};

INSTANTIATE_TEST_SUITE_P (ImageIntegrity, ImageMismatchTest, testing::ValuesIn (mismatchCases),
                          [] (const testing::TestParamInfo<MismatchCase>& info)
                          { return std::string (info.param.name); });
} // namespace
