/*
 * Draws the program's controls and gives JUCE's widgets their colours. The constructor sets the
 * colour ids that the stock drawing code reads, and the overrides paint push buttons, toggle
 * buttons and their marks. Every focus indicator, whether drawn here or in an outline window,
 * reads TextEditor::focusedOutlineColourId from this look and feel, so that one colour set in the
 * constructor decides how focus looks everywhere. Tick boxes and radio marks share drawMarkBox,
 * which paints the common box and returns the transform that their own marks are drawn through.
 */
#include "app/TarnfieldLookAndFeel.h"

#include "pages/PageStyle.h"

namespace
{
// Colours shared by the mark drawing and the constructor; markTint also tints the push-button
// outline.
const juce::Colour white (0xFFFFFFFFu);
const juce::Colour markOutline (PageStyle::controlOutlineColour);
const juce::Colour disabledMark (0xFF808080u);
const juce::Colour markTint (0xFF0000FFu);
constexpr float buttonCornerSize = 3.0f;
} // namespace

TarnfieldLookAndFeel::TarnfieldLookAndFeel()
{
    // This is the colour that every focus frame and focus line in this look and feel reads.
    setColour (juce::TextEditor::focusedOutlineColourId, PageStyle::accentColour);
    setColour (juce::TextEditor::textColourId, white);
    setColour (juce::TextEditor::backgroundColourId, PageStyle::backgroundColour);
    setColour (juce::AlertWindow::textColourId, white);
    setColour (juce::AlertWindow::backgroundColourId, PageStyle::windowBackgroundColour);
    setColour (juce::Label::textColourId, white);
    setColour (juce::ComboBox::textColourId, white);
    setColour (juce::ComboBox::buttonColourId, white);
    setColour (juce::ComboBox::backgroundColourId, PageStyle::controlColour);
    setColour (juce::ComboBox::outlineColourId, PageStyle::controlOutlineColour);
    setColour (juce::PopupMenu::backgroundColourId, PageStyle::controlColour);
    setColour (juce::PopupMenu::textColourId, white);
    setColour (juce::ToggleButton::textColourId, white);
    // Hyperlinks and the highlighted row of a popup menu share one colour.
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xCCC0C0FFu));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xCCC0C0FFu));
    setColour (juce::ProgressBar::foregroundColourId, PageStyle::accentColour);
    setColour (juce::ProgressBar::backgroundColourId, PageStyle::controlColour);
}

TarnfieldLookAndFeel::~TarnfieldLookAndFeel() = default;

void TarnfieldLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool shouldDrawButtonAsHighlighted,
                                                 bool shouldDrawButtonAsDown)
{
    const auto area = button.getLocalBounds().toFloat();

    // The base fill is opaque, so the mouse-over veil and the outline can be layered on top of it.
    g.setColour (juce::Colour (shouldDrawButtonAsDown ? 0xFFA1A1A1u : 0xFF616161u));
    g.fillRoundedRectangle (area, buttonCornerSize);

    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (juce::Colour (0x20FFFFFFu));
        g.fillRoundedRectangle (area, buttonCornerSize);
    }

    g.setColour (markTint.withAlpha (shouldDrawButtonAsDown ? 0.3f : 0.1f));
    g.drawRoundedRectangle (area, buttonCornerSize, 2.0f);

    // hasKeyboardFocus(false) counts only the button itself, not its children; the line is drawn
    // 1.5 pixels inside the edge so it stays clear of the 2-pixel outline.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRoundedRectangle (area.reduced (1.5f), buttonCornerSize, 1.0f);
    }
}

void TarnfieldLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The font comes from the look and feel for the button's height, and the indents below are
    // worked out from that font.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (juce::Colour (button.isEnabled() ? 0xFFFFFFFFu : 0x80FFFFFFu));

    const int width = button.getWidth();
    const int height = button.getHeight();
    // For a 24 x 80 button with a 15-pixel font: yIndent = min(4, 7) = 4, cornerSize = 12,
    // fontHeight = 9, and each unconnected side's indent is min(9, 2 + 6) = 8, which leaves a text
    // area of 64 x 16.
    const int yIndent = juce::jmin (4, juce::roundToInt ((float)height * 0.3f));
    const int cornerSize = juce::jmin (width, height) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));

    // At most two lines, and the text may be squeezed to 70 percent of its width before it is cut
    // short.
    g.drawFittedText (button.getButtonText(), leftIndent, yIndent, width - leftIndent - rightIndent,
                      height - 2 * yIndent, juce::Justification::centred, 2, 0.7f);
}

void TarnfieldLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const int width = button.getWidth();
    const int height = button.getHeight();

    // hasKeyboardFocus(true) also counts children, so the frame stays while focus is inside the
    // button.
    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, width, height, 1);
    }

    // The mark is at most 20 pixels and leaves 2 pixels above and below it: a 24-pixel button
    // gives tickWidth 20 and tickY 2, an 18-pixel one tickWidth 14 and tickY 2.
    const int tickWidth = juce::jmin (20, height - 4);
    const auto tickX = 4.0f;
    const auto tickY = (float)(height - tickWidth) * 0.5f;
    const auto tickSize = (float)tickWidth;

    // A positive radio group id is what selects the radio mark; id 0, no group, gets a tick box.
    if (button.getRadioGroupId() > 0)
        drawRadioMark (g, button, tickX, tickY, tickSize, tickSize, button.getToggleState(),
                       button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    else
        drawTickBox (g, button, tickX, tickY, tickSize, tickSize, button.getToggleState(), button.isEnabled(),
                     shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (juce::jmin (15.0f, (float)height * 0.6f));

    // setOpacity changes the colour already set, so it has to come after setColour; a later
    // setColour would undo it.
    if (!button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts 5 pixels past tickWidth, measured from the left edge of the button, and may
    // run to ten lines.
    g.drawFittedText (button.getButtonText(), tickWidth + 5, 4, width - tickWidth - 7, height - 8,
                      juce::Justification::centredLeft, 10, 0.7f);
}

juce::AffineTransform TarnfieldLookAndFeel::drawMarkBox (juce::Graphics& g, float x, float y, float w,
                                                         float h, bool isEnabled, bool shouldDrawButtonAsDown)
{
    // The marks are laid out in a 9 x 9 unit square: with w = h = 18 the scale is 2, so the 6 x 6
    // box at (0, 2) becomes 12 x 12 at (x, y + 4).
    const auto unitToArea = juce::AffineTransform::scale (w / 9.0f, h / 9.0f).translated (x, y);

    juce::Path box;
    box.addRoundedRectangle (0.0f, 2.0f, 6.0f, 6.0f, 1.0f);

    if (isEnabled)
        g.setColour (markTint.withAlpha (shouldDrawButtonAsDown ? 0.3f : 0.1f));
    else
        g.setColour (juce::Colour (0xFFD3D3D3u).withAlpha (0.1f));

    // The fill goes down first and the outline is stroked over it; the 0.9 stroke width is in unit
    // coordinates, so it scales with the box.
    g.fillPath (box, unitToArea);

    g.setColour (markOutline);
    g.strokePath (box, juce::PathStrokeType (0.9f), unitToArea);

    return unitToArea;
}

void TarnfieldLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w,
                                        float h, bool ticked, bool isEnabled, bool,
                                        bool shouldDrawButtonAsDown)
{
    // The box is drawn whether or not the button is ticked; only the mark depends on the state.
    const auto unitToArea = drawMarkBox (g, x, y, w, h, isEnabled, shouldDrawButtonAsDown);

    if (!ticked)
        return;

    // The tick runs from (1.5, 3) down to (3, 6) and up to (6, 0), in the same unit square as the
    // box.
    juce::Path tick;
    tick.startNewSubPath (1.5f, 3.0f);
    tick.lineTo (3.0f, 6.0f);
    tick.lineTo (6.0f, 0.0f);

    g.setColour (isEnabled ? white : disabledMark);
    g.strokePath (tick, juce::PathStrokeType (2.5f), unitToArea);
}

void TarnfieldLookAndFeel::drawRadioMark (juce::Graphics& g, juce::Component&, float x, float y, float w,
                                          float h, bool ticked, bool isEnabled, bool,
                                          bool shouldDrawButtonAsDown)
{
    const auto unitToArea = drawMarkBox (g, x, y, w, h, isEnabled, shouldDrawButtonAsDown);

    if (!ticked)
        return;

    juce::Path mark;
    // The 3 x 3 mark at (1.5, 3.5) has its centre at (3, 5), the centre of the box.
    mark.addRoundedRectangle (1.5f, 3.5f, 3.0f, 3.0f, 0.8f);

    g.setColour (isEnabled ? white : disabledMark);
    g.fillPath (mark, unitToArea);
}

void TarnfieldLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                         int buttonX, int buttonY, int buttonW, int buttonH,
                                         juce::ComboBox& box)
{
    // The old-school drawing goes first, and the focus frame is drawn over its edge.
    juce::LookAndFeel_V1::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH,
                                        box);

    if (box.hasKeyboardFocus (true))
    {
        g.setColour (box.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, width, height, 2);
    }
}

void TarnfieldLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                                  juce::TextEditor& editor)
{
    // A disabled editor shows the old-school outline even while it has the focus.
    if (!editor.isEnabled() || !editor.hasKeyboardFocus (true))
        return juce::LookAndFeel_V1::drawTextEditorOutline (g, width, height, editor);

    g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
    g.drawRect (0, 0, width, height, 2);
}

std::unique_ptr<juce::FocusOutline> TarnfieldLookAndFeel::createFocusOutlineForComponent (juce::Component&)
{
    struct FocusFrame : public juce::FocusOutline::OutlineWindowProperties
    {
        explicit FocusFrame (juce::Colour colourToUse)
            : colour (colourToUse)
        {
        }

        // The outline lives in its own window, so it is placed by screen bounds, which cover
        // exactly the control.
        juce::Rectangle<int> getOutlineBounds (juce::Component& component) override
        {
            return component.getScreenBounds();
        }

        void drawOutline (juce::Graphics& g, int width, int height) override
        {
            g.setColour (colour);
            g.drawRect (0, 0, width, height, 1);
        }

        const juce::Colour colour;
    };

    // The colour is read once, when the outline is created, so a colour changed later only reaches
    // outlines created after that.
    return std::make_unique<juce::FocusOutline> (
        std::make_unique<FocusFrame> (findColour (juce::TextEditor::focusedOutlineColourId)));
}
