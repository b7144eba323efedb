#pragma once

#include "catalogue/TargetsInfo.h"
#include "device/DeviceScan.h"
#include "device/MidiPortSystem.h"
#include "update/PageWorkerThread.h"

// Scans the MIDI ports for the devices of the catalogue. The scan has no
// cancellation point: once started it runs to its end, on its own copy of the
// catalogue.
class ScanForDevicesThread final : public PageWorkerThread
{
public:
    // Takes the catalogue (copy or move it in), so the wizard may release its
    // own at once. ports must outlive the thread, and the devices found keep
    // using it. page and statusReporter may be nullptr. Message thread only.
    ScanForDevicesThread (TargetsInfo catalogue, MidiPortSystem& ports, juce::Component* page,
                          StatusReporter* statusReporter);

    // Waits for run() to return if it has not; see PageWorkerThread.
    ~ScanForDevicesThread() override;

    // Hands over the devices found, in the order found, once run() has
    // returned; empty when none answered, when the scan failed, and after the
    // first call.
    FoundDevices takeDevices() noexcept;

private:
    void work() override;

    const TargetsInfo catalogue;
    MidiPortSystem& ports;
    FoundDevices devices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForDevicesThread)
};
