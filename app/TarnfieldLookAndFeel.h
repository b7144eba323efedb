#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's dark colour scheme, with its own push buttons, toggle buttons,
// tick boxes and radio marks. Everything else is drawn as the old-school look
// and feel draws it, except that every control that can take the keyboard
// focus shows it, in the focused-outline colour of text editors: the wizard
// is worked from the keyboard too, and an invisible focus makes Return and
// Space land on controls nobody can see.
class TarnfieldLookAndFeel : public juce::LookAndFeel_V1
{
public:
    // Sets the scheme's colours for text editors, alert windows, labels, combo
    // boxes, popup menus, toggle buttons, hyperlinks and progress bars.
    TarnfieldLookAndFeel();

    ~TarnfieldLookAndFeel() override;

    // A grey rounded rectangle, lighter while the button is down, with a white
    // veil while the mouse is over it and a faint blue outline that gets
    // stronger while the button is down, and a line in the focus colour just
    // inside the edge while the button has the keyboard focus.
    // backgroundColour is not used.
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The button's text in white, half transparent when the button is disabled,
    // centred in at most two lines.
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    // A tick box, or a radio mark when the button belongs to a radio group,
    // followed by the button's text; a focus rectangle around the whole button
    // while it or one of its children has the keyboard focus.
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    // A small blue-tinted square in the lower left of (x, y, w, h), with a
    // tick drawn over it when ticked.
    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

    // The same square as drawTickBox, with a small filled square inside it
    // instead of a tick when ticked; used for buttons in a radio group.
    virtual void drawRadioMark (juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                float h, bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                                bool shouldDrawButtonAsDown);

    // The old-school combo box, with a 2-pixel frame in the focus colour
    // while it has the keyboard focus.
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;

    // The old-school outline, replaced by a 2-pixel frame in the focus colour
    // while the editor has the keyboard focus; read-only editors included,
    // which JUCE's looks leave without one.
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    // For controls that paint no focus of their own (hyperlinks): a
    // 1-pixel frame in the focus colour around the control.
    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent (juce::Component& component) override;

private:
    // Draws the box that tick box and radio mark share, and returns the
    // transform from their 9 x 9 unit square into (x, y, w, h).
    static juce::AffineTransform drawMarkBox (juce::Graphics& g, float x, float y, float w, float h,
                                              bool isEnabled, bool shouldDrawButtonAsDown);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnfieldLookAndFeel)
};
