/*
 * Checks the text of the device communication exceptions. CommException has a fixed generic
 * message. CommHostException has one message for each CommHostErrorKind value. CommTargetException
 * builds its message from a command byte and an error code, writing the command in upper-case
 * hexadecimal with no leading zeros. Further tests check that what() gives the same text on
 * repeated calls, that the text survives a copy after the original is destroyed, and that it is
 * kept when the exception is caught through CommException or std::exception.
 */
#include "device/CommHostException.h"
#include "device/CommTargetException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

TEST (CommException, HasTheGenericText)
{
    const CommException exception{};
    EXPECT_STREQ (exception.what(), "An unspecified communication error has occured");
}

// Kinds are cast from plain integers, so values outside the named ones (3 and -1) are covered too.
// They give an empty text, and getKind hands back the same integer.
TEST (CommHostException, TextOfEachKind)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "No reponse was received from the device"},
        {1, "The device returned corrupt data"},
        {2, "An unexpected or invalid message was received"},
        {3, ""},
        {-1, ""},
    };

    for (const auto& [kind, text] : cases)
    {
        const CommHostException exception (static_cast<CommHostErrorKind> (kind));
        EXPECT_STREQ (exception.what(), text) << "kind " << kind;
        EXPECT_EQ (static_cast<int32_t> (exception.getKind()), kind);
    }
}

// One row: the command byte, the error code, and the exact text what() must return.
struct TargetCase
{
    uint8_t command;
    int32_t errorCode;
    const char* text;
};

class CommTargetExceptionText : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P (CommTargetExceptionText, NamesTheCommandInHexadecimal)
{
    const auto& c = GetParam();
    const CommTargetException exception (c.command, c.errorCode);

    EXPECT_STREQ (exception.what(), c.text);
    EXPECT_EQ (exception.getCommand(), c.command);
    EXPECT_EQ (exception.getErrorCode(), c.errorCode);
}

// The hex form has no padding: 0x05 prints as "0x5" and 0x00 as "0x0", while 0xFF stays "0xFF".
// Only code 0 gets the longer update-mode text for 0x7B; with code 12, 0x7B gets the plain
// "failed" text. Codes 14 and -1 give an empty text.
INSTANTIATE_TEST_SUITE_P (
    EveryCode, CommTargetExceptionText,
    ::testing::Values (
        TargetCase{0x7A, 0, "Command 0x7A is not implemented by the device"},
        TargetCase{
            0x7B, 0,
            "Command 0x7B is not implemented by the device. Please ensure that the device is in update "
            "mode before starting the update"},
        TargetCase{0x7A, 1, "Command 0x7A specified an invalid Parameter ID for the device"},
        TargetCase{0x7A, 2, "Command 0x7A specified an invalid Effect Type ID for the device"},
        TargetCase{0x7A, 3, "Command 0x7A specified an invalid Modifier Group ID for the device"},
        TargetCase{0x7A, 4, "Command 0x7A specified an invalid Section ID for the device"},
        TargetCase{0x7A, 5, "Command 0x7A specified an out-of-range index for the device"},
        TargetCase{0x7A, 6, "Command 0x7A specified an invalid bank for the device"},
        TargetCase{0x7A, 7, "Command 0x7A contained corrupt data"},
        TargetCase{0x7A, 8, "Request command 0x7A specified an invalid size parameter"},
        TargetCase{0x7A, 9, "Receive command 0x7A specified an invalid size parameter"},
        TargetCase{0x7A, 10, "Command 0x7A caused a buffer overrun on the device"},
        TargetCase{0x7A, 11, "The device could not execute command 0x7A in its current mode"},
        TargetCase{0x7A, 12, "Command 0x7A failed"},
        TargetCase{0x7A, 13, "Command 0x7A contained invalid data"}, TargetCase{0x7A, 14, ""},
        TargetCase{0x7A, -1, ""}, TargetCase{0x05, 12, "Command 0x5 failed"},
        TargetCase{0x00, 7, "Command 0x0 contained corrupt data"},
        TargetCase{0xFF, 12, "Command 0xFF failed"}, TargetCase{0x7B, 12, "Command 0x7B failed"}));

// The first text is kept as a std::string, and the original is destroyed before the copy's what()
// is read. The copy's text must therefore not depend on the original object.
TEST (CommTargetException, CopiesAndRepeatedCallsGiveTheSameText)
{
    auto original = std::make_unique<CommTargetException> (0x7B, 0);
    const std::string first = original->what();
    EXPECT_EQ (std::string (original->what()), first);

    const CommTargetException copy (*original);
    original.reset();
    EXPECT_EQ (std::string (copy.what()), first);
    EXPECT_EQ (copy.getCommand(), 0x7B);
    EXPECT_EQ (copy.getErrorCode(), 0);
}

// Each exception is thrown by value and caught by reference to a base, and what() must still give
// the text of the thrown type.
TEST (CommTargetException, CaughtThroughTheBaseKeepsItsText)
{
    try
    {
        throw CommTargetException (0x7A, 12);
    }
    catch (const CommException& e)
    {
        EXPECT_STREQ (e.what(), "Command 0x7A failed");
    }

    try
    {
        throw CommHostException (CommHostErrorKind::CorruptData);
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ (e.what(), "The device returned corrupt data");
    }
}

} // namespace
