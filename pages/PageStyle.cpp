/*
 * Applies the shared look to labels and read-only text boxes. Both functions only change
 * properties of the component passed in and keep no state of their own.
 */
#include "pages/PageStyle.h"

namespace PageStyle
{
void styleLabel (juce::Label& label, bool bold)
{
    label.setFont (juce::Font (15.0f, bold ? juce::Font::bold : juce::Font::plain));
    label.setJustificationType (juce::Justification::centredLeft);
    // Neither a single click nor a double click opens the label for editing.
    label.setEditable (false, false, false);
}

void styleReadOnlyTextBox (juce::TextEditor& textBox, const juce::String& title)
{
    textBox.setTitle (title);
    textBox.setEscapeAndReturnKeysConsumed (false);
    textBox.setMultiLine (true, true);
    textBox.setReturnKeyStartsNewLine (false);
    textBox.setReadOnly (true);
    textBox.setScrollbarsShown (false);
    textBox.setCaretVisible (false);
    textBox.setPopupMenuEnabled (false);
}
} // namespace PageStyle
