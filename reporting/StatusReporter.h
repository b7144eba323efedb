#pragma once

#include <juce_core/juce_core.h>

// Shows one line of status text. Called on worker threads; implementations
// must be safe to call from them. Never owned or deleted through this type.
class StatusReporter
{
public:
    virtual void setStatus (const juce::String& text) = 0;

protected:
    ~StatusReporter() = default;
};
