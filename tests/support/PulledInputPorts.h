#pragma once

#include "device/MidiPortSystem.h"

#include <memory>

// Another port system's ports, with inputs that hold every message back until
// the waiting thread asks for it with receive, as the Linux input does: a user
// that only waits for its callback gets nothing.
class PulledInputPorts final : public MidiPortSystem
{
public:
    // `ports` must outlive this object and every port it opens.
    explicit PulledInputPorts (MidiPortSystem& ports);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    bool deliversRepliesDuringSend() const override;

private:
    class PulledInput;

    MidiPortSystem& inner;
};
