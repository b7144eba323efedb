/*
 * Checks CliProgressDisplay in two ways: the fixed-width progress line it formats, and what it
 * writes to a stream with and without a terminal. On a terminal, statuses and bars are redrawn in
 * place after a carriage return. Without one, each kept status is its own line. Each display lives
 * in an inner scope so its destructor has run before the stream is read. The expected texts show
 * that the destructor ends the current line.
 */
#include "cli/CliProgressDisplay.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
TEST (CliProgressDisplayTest, ProgressLineShowsAddressBarPercentAndRate)
{
    struct Case
    {
        uint32_t address;
        uint64_t done, total;
        double bytesPerSecond;
        const char* expected;
    };

    // Worked values: 256 of 1024 is 25%, 5 of 20 cells, and the rate 1536.7 is cut to 1536. For 1
    // of 3, 6.67 cells become 6 and the percent is 33. A total of 0 gives an empty bar and 0%, and
    // a negative rate prints 0. A done count above the total is held at a full bar and 100%.
    const Case cases[] = {
        {0x4000, 256, 1024, 1536.7, "Writing 0x4000  [#####               ]   25%  1536 B/s"},
        {0x0, 1024, 1024, 0.0, "Writing 0x0  [####################]  100%  0 B/s"},
        {0x7FFFFF00, 1, 3, 12.0, "Writing 0x7FFFFF00  [######              ]   33%  12 B/s"},
        {0x10, 5, 0, -1.0, "Writing 0x10  [                    ]    0%  0 B/s"},
        {0x10, 9, 4, 1.0, "Writing 0x10  [####################]  100%  1 B/s"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (CliProgressDisplay::formatProgressLine (c.address, c.done, c.total, c.bytesPerSecond),
                   c.expected);
}

TEST (CliProgressDisplayTest, OnATerminalOneLineIsRedrawnAndEndedOnce)
{
    std::ostringstream stream;
    std::recursive_mutex lock;

    {
        CliProgressDisplay display (stream, lock, true);
        display.setStatus ("Initializing the device...");
        display.setStatus ("Writing at address: 0x0");
        // 256 of 512 fills 10 of the 20 cells and shows 50%.
        display.setBlockWritten (0x0, 256, 512);
        display.setStatus ("Writing at address: 0x100");
        display.setBlockWritten (0x100, 512, 512);
        display.setStatus ("Update is complete");
    }

    const juce::String shown = stream.str();
    const auto lines = juce::StringArray::fromTokens (shown, "\n", {});

    // The three tokens are the one redrawn line holding every status and bar, then the final
    // status on a line of its own, then the empty text after the last newline.
    ASSERT_EQ (lines.size(), 3) << shown;
    EXPECT_TRUE (lines[0].startsWith ("\rInitializing the device...\r")) << shown;
    EXPECT_TRUE (lines[0].contains ("\rWriting 0x0  [##########          ]   50%")) << shown;
    EXPECT_TRUE (lines[0].contains ("\rWriting 0x100  [####################]  100%")) << shown;
    // Once the bar shows, it carries the address the status text would.
    EXPECT_FALSE (shown.contains ("Writing at address: 0x100")) << shown;
    EXPECT_EQ (lines[1], "\rUpdate is complete");
    EXPECT_EQ (lines[2], "");
}

TEST (CliProgressDisplayTest, ALineWrittenMeanwhileKeepsTheRedrawnLineBelowIt)
{
    std::ostringstream stream;
    std::recursive_mutex lock;

    {
        CliProgressDisplay display (stream, lock, true);
        display.setStatus ("Downloaded 12 KB...");
        display.printLine ("Note");
    }

    // printLine pads "Note" with spaces to the 19 characters of the status it overwrites, ends
    // that line, and redraws the status below it. The destructor then ends the redrawn line.
    EXPECT_EQ (stream.str(), "\rDownloaded 12 KB...\rNote               \n\rDownloaded 12 KB...\n");
}

TEST (CliProgressDisplayTest, WithoutATerminalEachStatusIsALineAndADownloadGivesItsLastCount)
{
    std::ostringstream stream;
    std::recursive_mutex lock;

    {
        CliProgressDisplay display (stream, lock, false);
        display.setStatus ("Connecting...");
        display.setStatus ("Downloaded 1 KB...");
        display.setStatus ("Downloaded 2 KB...");
        display.setStatus ("Download is complete");
        display.setStatus ("Writing at address: 0x0");
        display.setBlockWritten (0x0, 256, 256);
        display.setStatus ("Downloaded 3 KB...");
    }

    // "Downloaded 1 KB..." is missing because the next download count replaces it. Only the last
    // count of a run is written, either when a different status arrives or when the display ends.
    // setBlockWritten adds nothing to the stream here.
    EXPECT_EQ (stream.str(),
               "Connecting...\nDownloaded 2 KB...\nDownload is complete\nWriting at address: 0x0\n"
               "Downloaded 3 KB...\n");
}
} // namespace
