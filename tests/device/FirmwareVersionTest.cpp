#include "device/FirmwareVersion.h"

#include <gtest/gtest.h>

namespace
{
struct VersionReplyCase
{
    uint8_t b0;
    uint8_t b1;
    const char* text;
    uint8_t major;
    uint8_t minor;
};

TEST (FirmwareVersionTest, VersionReplyIsDecodedAndFormatted)
{
    const VersionReplyCase cases[] = {
        {0x01, 0x23, "1.23", 1, 23},  {0x01, 0x20, "1.2", 1, 20},  {0x01, 0x00, "1.0", 1, 0},
        {0x02, 0x05, "2.05", 2, 5},   {0x00, 0x15, "1.5", 1, 50},  {0x0A, 0x03, "A3", 10, 3},
        {0x12, 0x34, "1234", 18, 34}, {0x09, 0x99, "9.99", 9, 99}, {0x00, 0x00, "0.0", 0, 0},
    };

    for (const auto& c : cases)
    {
        const auto version = FirmwareVersion::fromVersionReply (c.b0, c.b1);
        SCOPED_TRACE (juce::String::formatted ("b0=%02X b1=%02X", c.b0, c.b1).toStdString());
        EXPECT_EQ (version.text, juce::String (c.text));
        EXPECT_EQ (version.major, c.major);
        EXPECT_EQ (version.minor, c.minor);
    }
}

struct CompareCase
{
    const char* a;
    const char* b;
    int expected;
};

TEST (FirmwareVersionTest, ComparesMajorThenMinorAsWholeNumbers)
{
    const CompareCase cases[] = {
        {"1.24", "1.23", 1},
        {"2.0", "10.0", -1},
        {"1.2", "1.2", 0},
        {"1.10", "1.9", 1},
        {"1.05", "1.5", 0},
        {"1.5", "1.23", -1},
        {"1.50", "1.5", 1},
        {"2", "1.9", 1},
        {"2", "2.0", 0},
        {" 3.1", "3.01", 0},
        {"99999999999.0", "2147483647.0", 0}, // saturates instead of overflowing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.a) + " vs " + c.b);
        EXPECT_EQ (FirmwareVersion::compare (c.a, c.b), c.expected);
        EXPECT_EQ (FirmwareVersion::compare (c.b, c.a), -c.expected);
    }
}

// A device waiting for an update reports no version: everything with a version
// is newer. A text that cannot be read is never taken as newer or older than a
// version, so it can neither be offered as an upgrade nor hide one.
TEST (FirmwareVersionTest, UnreadableTextsNeverOrderAgainstVersions)
{
    const CompareCase cases[] = {
        {"1.0", "", 1},
        {"Unspecified", "", 1},
        {"", "", 0},
        {"Unspecified", "1.0", 0},
        {"Unspecified", "Unspecified", 0},
        {"v2.0", "1.0", 0},
        {"A3", "1.0", 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.a) + " vs " + c.b);
        EXPECT_EQ (FirmwareVersion::compare (c.a, c.b), c.expected);
        EXPECT_EQ (FirmwareVersion::compare (c.b, c.a), -c.expected);
    }
}
} // namespace
