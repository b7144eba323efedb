#pragma once

#include "device/MidiPortSystem.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A port system that passes everything through to another one and counts the
// bytes that cross the host's ends of the cables: what the host hands to its
// outputs and what reaches its input callbacks. Wire-time figures then rest on
// the traffic itself, not on sizes worked out from what the device logged.
class ByteCountingMidiPorts : public MidiPortSystem
{
public:
    // Counts the traffic on `ports`, which must outlive this object. This
    // object must outlive every port opened through it.
    explicit ByteCountingMidiPorts (MidiPortSystem& ports);

    // Bytes the host has sent on its outputs since the last reset.
    int64_t getBytesSent() const noexcept { return bytesSent.load(); }

    // Bytes of the messages delivered to the host's input callbacks since the last reset.
    int64_t getBytesReceived() const noexcept { return bytesReceived.load(); }

    // Sets both counts to zero.
    void resetCounts() noexcept;

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    // Passed on, so that counting never changes how the link behaves.
    bool deliversRepliesDuringSend() const override;

private:
    MidiPortSystem& ports;
    std::atomic<int64_t> bytesSent{0};
    std::atomic<int64_t> bytesReceived{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ByteCountingMidiPorts)
};
