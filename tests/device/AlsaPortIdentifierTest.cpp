// JUCE names a sequencer port "<client>-<port>"; both the input and the output
// connect by it, so anything else must be refused rather than connect to a
// port that was never listed.

#include "device/AlsaPortIdentifier.h"

#include <gtest/gtest.h>

namespace
{
struct IdentifierCase
{
    const char* text;
    bool valid;
    int client;
    int port;
};

void PrintTo (const IdentifierCase& identifierCase, std::ostream* out)
{
    *out << '"' << identifierCase.text << '"';
}

class AlsaPortIdentifierTest : public ::testing::TestWithParam<IdentifierCase>
{
};

TEST_P (AlsaPortIdentifierTest, TakesClientAndPortOrRefuses)
{
    const auto parsed = AlsaPortIdentifier::parse (GetParam().text);

    ASSERT_EQ (parsed.has_value(), GetParam().valid);

    if (parsed)
    {
        EXPECT_EQ (parsed->client, GetParam().client);
        EXPECT_EQ (parsed->port, GetParam().port);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Texts, AlsaPortIdentifierTest,
    ::testing::Values (IdentifierCase{"20-0", true, 20, 0}, IdentifierCase{"255-255", true, 255, 255},
                       IdentifierCase{"024-001", true, 24, 1}, IdentifierCase{"256-0", false, 0, 0},
                       IdentifierCase{"20-256", false, 0, 0}, IdentifierCase{"0020-0", false, 0, 0},
                       IdentifierCase{"20-", false, 0, 0}, IdentifierCase{"-0", false, 0, 0},
                       IdentifierCase{"20", false, 0, 0}, IdentifierCase{"20-0-1", false, 0, 0},
                       IdentifierCase{"20:0", false, 0, 0}, IdentifierCase{"a-b", false, 0, 0},
                       IdentifierCase{"", false, 0, 0}));
} // namespace
