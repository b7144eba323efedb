#pragma once

#include <cstdint>

// Receives the fraction of work done, 0 to 1, or any value outside that range
// (by convention -1) for work whose amount is not known. Called on worker
// threads. Never owned or deleted through this type.
class ProgressReporter
{
public:
    virtual void setProgress (double value) = 0;

    // Called by the programming sequence after each block it has written, with
    // the block's address and the bytes done of the total, for displays that
    // show more than a bar. Those that show only the fraction ignore it.
    virtual void setBlockWritten (uint32_t /*address*/, uint64_t /*bytesDone*/, uint64_t /*bytesTotal*/) {}

protected:
    ~ProgressReporter() = default;
};
