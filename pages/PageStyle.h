#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What every page of the update wizard shares: its size, its background and
// the way its labels and read-only text boxes look and behave.
namespace PageStyle
{
// Every page is this size; the wizard's page area is laid out for it.
constexpr int pageWidth = 400;
constexpr int pageHeight = 200;

// The opaque fill of a whole page, in place of WizardPage's white.
const juce::Colour backgroundColour{0xFF404040};

// A non-editable label with a font of height 15, plain or bold, left-aligned
// and vertically centred.
void styleLabel (juce::Label& label, bool bold = false);

// A multi-line, word-wrapping, read-only text box in which the return key does
// not start a new line, with no scroll bars, no caret and no context menu.
void styleReadOnlyTextBox (juce::TextEditor& textBox);
} // namespace PageStyle
