#pragma once

#include "reporting/ProgressReporter.h"
#include "reporting/StatusReporter.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <ostream>

// Shows what a download or an update is doing. On a terminal, one line redrawn
// in place: the latest status text, and while blocks are written a bar with
// the address, percent and bytes per second. Elsewhere (a log, a pipe), one
// line per status text, the wizard's texts, with a download's byte count given
// once when it ends rather than once per chunk. Safe to call from any thread;
// every write to the stream is made under streamLock.
class CliProgressDisplay final : public StatusReporter, public ProgressReporter
{
public:
    CliProgressDisplay (std::ostream& stream, std::recursive_mutex& streamLock, bool terminal);

    // Ends a line left open.
    ~CliProgressDisplay();

    void setStatus (const juce::String& text) override;
    void setProgress (double value) override;
    void setBlockWritten (uint32_t address, uint64_t bytesDone, uint64_t bytesTotal) override;

    // Writes text as a line of its own without losing the line being redrawn,
    // which is drawn again below it.
    void printLine (const juce::String& text);

    // Ends the line being redrawn, so that what follows starts on a new one.
    void finishLine();

    // The bar line for a block written at address, e.g.
    // "Writing 0x4000  [#####               ]  25%  1536 B/s".
    static juce::String formatProgressLine (uint32_t address, uint64_t bytesDone, uint64_t bytesTotal,
                                            double bytesPerSecond);

private:
    void redraw (const juce::String& line);
    void flushHeldByteCount();

    std::ostream& stream;
    std::recursive_mutex& lock;
    const bool terminal;

    juce::String shownLine;
    bool lineOpen = false;
    bool barShown = false;
    juce::String heldByteCount;
    double firstBlockMs = 0.0;
    uint64_t firstBlockBytes = 0;
};
