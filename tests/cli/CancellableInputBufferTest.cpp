/*
 * Tests CancellableInputBuffer, read through a std::istream over the read end of a pipe that
 * stands in for the terminal. Typed lines arrive whole, a CliCancellation request ends a read that
 * would otherwise block, and closing the write end turns an unterminated line into a last line.
 * The fixture creates the pipe and closes both ends. A test that closes an end itself sets it to
 * -1 first.
 */
#include "cli/CancellableInputBuffer.h"

#include <gtest/gtest.h>

#include <istream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
// A pipe standing in for the terminal.
class CancellableInputBufferTest : public ::testing::Test
{
protected:
    // pipe puts the read end in ends[0] and the write end in ends[1]. Each test builds its buffer
    // on ends[0] and types into ends[1].
    CancellableInputBufferTest() { EXPECT_EQ (pipe (ends), 0); }

    ~CancellableInputBufferTest() override
    {
        close (ends[0]);
        close (ends[1]);
    }

    void type (const std::string& text)
    {
        ASSERT_EQ (write (ends[1], text.data(), text.size()), (ssize_t)text.size());
    }

    int ends[2] = {-1, -1};
    CliCancellation cancellation;
};

TEST_F (CancellableInputBufferTest, LinesTypedArriveWhole)
{
    CancellableInputBuffer buffer (ends[0], cancellation);
    std::istream in (&buffer);
    type ("yes\nno\n");

    std::string line;
    ASSERT_TRUE (std::getline (in, line));
    EXPECT_EQ (line, "yes");
    ASSERT_TRUE (std::getline (in, line));
    EXPECT_EQ (line, "no");
}

TEST_F (CancellableInputBufferTest, ACancelEndsAWaitForALineThatNeverComes)
{
    CancellableInputBuffer buffer (ends[0], cancellation);
    std::istream in (&buffer);
    // Nothing is ever written, so getline can only return because the request from this thread
    // ends the wait. The join comes after the read so the thread has finished before the fixture
    // is torn down.
    std::thread presser ([this] { cancellation.request(); });

    std::string line;
    EXPECT_FALSE (std::getline (in, line));
    EXPECT_EQ (line, "");
    presser.join();
}

TEST_F (CancellableInputBufferTest, TheEndOfTheInputEndsTheLine)
{
    CancellableInputBuffer buffer (ends[0], cancellation);
    std::istream in (&buffer);
    type ("ye");
    // Closing the only write end gives the reader end-of-file, which is what ends "ye" without a
    // newline. Setting -1 stops the destructor from closing the same descriptor number a second
    // time.
    close (ends[1]);
    ends[1] = -1;

    std::string line;
    EXPECT_TRUE (std::getline (in, line));
    EXPECT_EQ (line, "ye");
    EXPECT_FALSE (std::getline (in, line));
}
} // namespace
