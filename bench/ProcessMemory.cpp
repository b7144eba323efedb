#include "bench/ProcessMemory.h"

#include <fstream>

bool ProcessMemory::resetPeak()
{
    // Writing 5 to clear_refs resets VmHWM to the current VmRSS.
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return clearRefs.good();
}

double ProcessMemory::residentMiB()
{
    return readStatusFieldMiB ("VmRSS");
}

double ProcessMemory::peakMiB()
{
    return readStatusFieldMiB ("VmHWM");
}

// A "Name:   1234 kB" field of /proc/self/status.
double ProcessMemory::readStatusFieldMiB (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.compare (0, field.size() + 1, field + ":") == 0)
            return std::stod (line.substr (field.size() + 1)) / 1024.0;

    return -1.0;
}
