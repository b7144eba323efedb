#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What every page of the update wizard shares: its size, its background and
// the way its labels and read-only text boxes look and behave.
namespace PageStyle
{
// Every page is this size; the wizard's page area is laid out for it.
constexpr int pageWidth = 400;
constexpr int pageHeight = 200;

// The palette shared by the pages, the wizard around them and the look and
// feel, so that a colour is changed in one place.

// The opaque fill of a whole page, in place of WizardPage's white.
const juce::Colour backgroundColour{0xFF404040};
// The dark surround of the page area: the wizard, the window and dialogs.
const juce::Colour windowBackgroundColour{0xFF313131};
// The lighter line above and below the page area.
const juce::Colour pageFrameColour{0xFF4C4C62};
// Combo boxes, menus, buttons and the progress bar's track.
const juce::Colour controlColour{0xFF616161};
// The outline of combo boxes and of the toggle buttons' marks.
const juce::Colour controlOutlineColour{0xFF6161A1};
// The focused outline of text boxes and the progress bar's fill.
const juce::Colour accentColour{0xFFA1A1C1};

// A non-editable label with a font of height 15, plain or bold, left-aligned
// and vertically centred.
void styleLabel (juce::Label& label, bool bold = false);

// A multi-line, word-wrapping, read-only text box in which the return key does
// not start a new line, with no scroll bars, no caret and no context menu.
// Return and Escape pass on to the wizard, as they would from a page with no
// text box. title names the box for assistive technology.
void styleReadOnlyTextBox (juce::TextEditor& textBox, const juce::String& title);
} // namespace PageStyle
