/*
 * Draws progress either as one terminal line rewritten after a carriage return or as plain lines
 * for logs, as the terminal flag chooses. shownLine, lineOpen and barShown record what the
 * terminal line holds, so that redraw can blank leftovers, printLine can slip a line above it and
 * finishLine can close it. In plain mode, heldByteCount keeps only the newest byte count until
 * another line or finishLine flushes it. The lock is recursive so that setBlockWritten can call
 * finishLine while holding it.
 */
#include "cli/CliProgressDisplay.h"

namespace
{
constexpr int barWidth = 20;

// The downloader reports its byte count after every chunk; a log keeps the last one only.
bool isByteCount (const juce::String& status)
{
    return status.startsWith ("Downloaded ");
}
} // namespace

CliProgressDisplay::CliProgressDisplay (std::ostream& output, std::recursive_mutex& outputLock,
                                        bool isTerminal)
    : stream (output)
    , lock (outputLock)
    , terminal (isTerminal)
{
}

CliProgressDisplay::~CliProgressDisplay()
{
    finishLine();
}

void CliProgressDisplay::setStatus (const juce::String& text)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);

    // Once the bar is up, status texts are dropped until finishLine resets barShown.
    if (terminal)
    {
        // While blocks are written, the bar shows the address the status text would.
        if (!barShown)
            redraw (text);

        return;
    }

    // Each chunk's count replaces the held one, so a long download leaves a single "Downloaded
    // ..." line, printed just before the next other line.
    if (isByteCount (text))
    {
        heldByteCount = text;
        return;
    }

    flushHeldByteCount();
    stream << text << std::endl;
}

void CliProgressDisplay::setProgress (double) {}

void CliProgressDisplay::setBlockWritten (uint32_t address, uint64_t bytesDone, uint64_t bytesTotal)
{
    if (!terminal)
        return;

    const std::lock_guard<std::recursive_mutex> guard (lock);
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();

    // The rate is measured from this bar's first block, so the first line shows 0 B/s and later
    // ones average over the blocks since then.
    if (!barShown)
    {
        firstBlockMs = nowMs;
        firstBlockBytes = bytesDone;
    }

    const auto elapsedSeconds = (nowMs - firstBlockMs) / 1000.0;
    const auto bytesPerSecond =
        elapsedSeconds > 0.0 ? (double)(bytesDone - firstBlockBytes) / elapsedSeconds : 0.0;

    redraw (formatProgressLine (address, bytesDone, bytesTotal, bytesPerSecond));
    barShown = true;

    // The last block closes the line, so later output starts below the full bar.
    if (bytesDone >= bytesTotal)
        finishLine();
}

void CliProgressDisplay::printLine (const juce::String& text)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);

    if (!terminal || !lineOpen)
    {
        flushHeldByteCount();
        stream << text << std::endl;
        return;
    }

    // The open line is overwritten by text, padded to cover it, and then drawn again on the fresh
    // line below.
    const auto redrawnLine = shownLine;
    stream << "\r" << text.paddedRight (' ', shownLine.length()) << std::endl;
    lineOpen = false;
    shownLine = {};
    redraw (redrawnLine);
}

void CliProgressDisplay::finishLine()
{
    const std::lock_guard<std::recursive_mutex> guard (lock);

    flushHeldByteCount();

    if (lineOpen)
        stream << std::endl;

    lineOpen = false;
    barShown = false;
    shownLine = {};
}

juce::String CliProgressDisplay::formatProgressLine (uint32_t address, uint64_t bytesDone,
                                                     uint64_t bytesTotal, double bytesPerSecond)
{
    // Example: 4096 of 16384 bytes gives 25% and 4096*20/16384 = 5 '#' out of 20. A zero total
    // shows 0% and an empty bar, and bytes past the total count as the total.
    const auto done = std::min (bytesDone, bytesTotal);
    const auto percent = bytesTotal > 0 ? (int)(done * 100 / bytesTotal) : 0;
    const auto filled = bytesTotal > 0 ? (int)(done * barWidth / bytesTotal) : 0;

    return "Writing 0x" + juce::String::toHexString ((juce::int64)address).toUpperCase() + "  [" +
           juce::String::repeatedString ("#", filled) +
           juce::String::repeatedString (" ", barWidth - filled) + "]  " +
           juce::String (percent).paddedLeft (' ', 3) + "%  " +
           juce::String ((juce::int64)std::max (0.0, bytesPerSecond)) + " B/s";
}

void CliProgressDisplay::redraw (const juce::String& line)
{
    // Spaces over what is left of a longer line drawn before.
    stream << "\r" << line.paddedRight (' ', shownLine.length()) << std::flush;
    shownLine = line;
    lineOpen = true;
}

void CliProgressDisplay::flushHeldByteCount()
{
    if (heldByteCount.isEmpty())
        return;

    stream << heldByteCount << std::endl;
    heldByteCount = {};
}
