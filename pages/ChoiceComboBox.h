#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A non-editable combo box for picking one entry of a list the wizard gives.
// It shows "(select)" while nothing is chosen and "(no choices)" while the list
// is empty, and picks the entry of a one-entry list by itself.
class ChoiceComboBox : public juce::ComboBox
{
public:
    ChoiceComboBox();

    // Replaces all items with choices, in order, with item IDs 1, 2, 3, ...;
    // an empty choice shows as a blank item, so item i is always choices[i].
    // Nothing stays selected from before; a single choice is selected at once.
    // Listeners hear of the changed selection asynchronously, as of a user's.
    void setChoices (const juce::StringArray& choices);

    // Up and Down step through the list, as in JUCE's box. The list opens on
    // Space, F4 or Alt+Down rather than on Return, which is left to the
    // wizard: Return on a page means "Next >" wherever the focus is.
    bool keyPressed (const juce::KeyPress& key) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceComboBox)
};
