#pragma once

#include <string>

// The resident memory of this process as the kernel counts it, and the peak
// of it since a chosen moment: what the memory benchmarks report.
class ProcessMemory
{
public:
    // Lets the peak start again from the current resident size, so that the
    // peak read afterwards belongs to what runs in between. False where the
    // kernel does not allow it.
    static bool resetPeak();

    // The resident size now, in MiB; negative when it cannot be read.
    static double residentMiB();

    // The highest resident size since the last reset (or the start), in MiB;
    // negative when it cannot be read.
    static double peakMiB();

private:
    static double readStatusFieldMiB (const std::string& field);
};
