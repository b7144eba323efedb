#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Paints what every window has waiting to be painted, 60 times a second.
// JUCE on Windows paints from a thread that waits for the display's vertical
// blank through DXGI; under Wine that wait never returns, so after the first
// frame no window would change on screen again. Needed only there.
class RepaintPump final : private juce::Timer
{
public:
    RepaintPump();
    ~RepaintPump() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepaintPump)
};
