#include "update/ScanForDevicesThread.h"

ScanForDevicesThread::ScanForDevicesThread (TargetsInfo catalogueToScan, MidiPortSystem& portSystem,
                                            juce::Component* page, StatusReporter* statusReporter)
    : PageWorkerThread ("Scan for devices", page, statusReporter, nullptr)
    , catalogue (std::move (catalogueToScan))
    , ports (portSystem)
{
}

ScanForDevicesThread::~ScanForDevicesThread()
{
    stopAndWaitForRunToReturn();
}

FoundDevices ScanForDevicesThread::takeDevices() noexcept
{
    jassert (!isThreadRunning());
    return std::move (devices);
}

void ScanForDevicesThread::work()
{
    try
    {
        reportStatus ("Identifying devices...");
        devices = scanForDevices (catalogue, ports, [this] { return threadShouldExit(); });
    }
    catch (...)
    {
        // A scan that broke off has found nothing the user can rely on; the
        // devices it had found are closed and released with its result.
        devices.clear();
    }
}
