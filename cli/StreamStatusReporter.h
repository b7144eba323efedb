#pragma once

#include "reporting/StatusReporter.h"

#include <mutex>
#include <ostream>

// Writes each status text as a line of its own, so that a terminal or a log
// shows the update's steps in order. Safe to call from any thread.
class StreamStatusReporter final : public StatusReporter
{
public:
    explicit StreamStatusReporter (std::ostream& stream);

    void setStatus (const juce::String& text) override;

private:
    std::ostream& stream;
    std::mutex lock;
};
