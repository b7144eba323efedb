#include "pages/ChoiceComboBox.h"

namespace
{
const juce::String textWhenNothingChosen{"(select)"};
const juce::String textWhenNoChoices{"(no choices)"};
} // namespace

ChoiceComboBox::ChoiceComboBox()
{
    setEditableText (false);
    setJustificationType (juce::Justification::centredLeft);
    setTextWhenNothingSelected (textWhenNoChoices);
    setTextWhenNoChoicesAvailable (textWhenNoChoices);
}

bool ChoiceComboBox::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
        return false;

    const bool opensList =
        key == juce::KeyPress::spaceKey || key == juce::KeyPress::F4Key ||
        key == juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0);

    if (!opensList)
        return juce::ComboBox::keyPressed (key);

    if (!isPopupActive())
        showPopup();

    return true;
}

void ChoiceComboBox::setChoices (const juce::StringArray& choices)
{
    clear();

    // JUCE drops empty items, which would shift every later index off the
    // entry the caller counts it as; a blank keeps each choice in its place.
    int itemId = 1;
    for (const auto& choice : choices)
        addItem (choice.isEmpty() ? juce::String (" ") : choice, itemId++);

    // JUCE's box itself only ever paints the nothing-selected text; the
    // no-choices text would appear in its pop-up menu alone.
    setTextWhenNothingSelected (choices.isEmpty() ? textWhenNoChoices : textWhenNothingChosen);

    if (choices.size() == 1)
        setSelectedId (1);
}
