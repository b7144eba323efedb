/*
 * Space clicks the toggle while it is enabled. Any other key, Return included, returns false so
 * that the page's parents can handle it.
 */
#include "pages/PageToggleButton.h"

PageToggleButton::PageToggleButton (const juce::String& text)
    : juce::ToggleButton (text)
{
}

bool PageToggleButton::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::spaceKey || !isEnabled())
        return false;

    triggerClick();
    return true;
}
