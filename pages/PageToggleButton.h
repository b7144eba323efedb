#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A tick box or radio choice on a page, worked from the keyboard as desktop
// dialogs work them: Space toggles it, and Return is left to the wizard, so
// that Return on a focused choice goes on to the next page instead of
// toggling the choice behind the user's back.
class PageToggleButton : public juce::ToggleButton
{
public:
    explicit PageToggleButton (const juce::String& text);

    bool keyPressed (const juce::KeyPress& key) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageToggleButton)
};
