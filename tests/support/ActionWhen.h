#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Runs action once, on the message thread, as soon as condition holds: for
// clicks that must land while the wizard's own code sits in a modal loop.
class ActionWhen : private juce::Timer
{
public:
    ActionWhen (std::function<bool()> conditionToWaitFor, std::function<void()> actionToRun)
        : condition (std::move (conditionToWaitFor))
        , action (std::move (actionToRun))
    {
        startTimer (5);
    }

    ~ActionWhen() override { stopTimer(); }

    bool hasRun() const noexcept { return done; }

private:
    void timerCallback() override
    {
        if (!condition())
            return;

        stopTimer();
        done = true;
        action();
    }

    std::function<bool()> condition;
    std::function<void()> action;
    bool done = false;
};
