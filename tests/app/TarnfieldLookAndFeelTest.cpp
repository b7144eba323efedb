/*
 * Checks how the look and feel paints text buttons and toggle buttons, through pixels and through
 * the calls it makes. render attaches the look and feel to a component, paints it over an opaque
 * background and detaches it again. The tests sample chosen pixels and compare them with colours
 * built by overlaidWith, within a tolerance checked by closeTo. RecordingLookAndFeel forwards the
 * tick box and radio mark calls to the real look and feel while noting their kind, area and state.
 * The toggle tests use it to check which mark a toggle asks for and where, separately from how the
 * mark looks.
 */
#include "app/TarnfieldLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
// Paints component with the look and feel onto an opaque background, as it
// would appear inside the wizard.
juce::Image render (juce::Component& component, juce::LookAndFeel& lookAndFeel, juce::Colour background)
{
    // The component is detached again before returning, so it holds no pointer to a look and feel
    // the caller may destroy first.
    component.setLookAndFeel (&lookAndFeel);

    // The image starts cleared and then gets an opaque fill. The inner scope ends the Graphics
    // before the image is returned.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        // true paints at full opacity whatever alpha the component has.
        component.paintEntireComponent (g, true);
    }

    component.setLookAndFeel (nullptr);
    return image;
}

// Within antialiasing noise of the expected colour.
::testing::AssertionResult closeTo (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    // Every channel, alpha included, must lie within tolerance out of 255 of the expected value.
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen()) &&
        near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure()
           << "got " << actual.toDisplayString (true) << ", expected " << expected.toDisplayString (true);
}

const juce::Colour black (0xFF000000u);
const juce::Colour white (0xFFFFFFFFu);

TEST (TarnfieldLookAndFeelButtonTest, BackgroundShowsPressedAndHoverStates)
{
    // Expected palette: a grey fill, a lighter pressed fill, a white veil at 0x20 alpha for hover,
    // and a blue outline blended in at 0.1 or 0.3 alpha at the edge.
    const auto normalFill = juce::Colour (0xFF616161u);
    const auto pressedFill = juce::Colour (0xFFA1A1A1u);
    const auto hoverVeil = juce::Colour (0x20FFFFFFu);
    const auto outline = juce::Colour (0xFF0000FFu);

    const struct
    {
        const char* name;
        juce::Button::ButtonState state;
        juce::Colour centre;
        juce::Colour leftEdge;
    } cases[] = {
        {"normal", juce::Button::buttonNormal, normalFill,
         normalFill.overlaidWith (outline.withAlpha (0.1f))},
        {"mouse over", juce::Button::buttonOver, normalFill.overlaidWith (hoverVeil),
         normalFill.overlaidWith (hoverVeil).overlaidWith (outline.withAlpha (0.1f))},
        {"pressed", juce::Button::buttonDown, pressedFill.overlaidWith (hoverVeil),
         pressedFill.overlaidWith (hoverVeil).overlaidWith (outline.withAlpha (0.3f))},
    };

    TarnfieldLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setSize (88, 24);
        // setState sets the drawn state directly, with no mouse needed.
        button.setState (c.state);

        const auto image = render (button, lookAndFeel, black);

        // (44, 12) is the centre of the 88 x 24 button, and (0, 12) is mid-height on the left
        // edge, where the outline lies.
        EXPECT_TRUE (closeTo (image.getPixelAt (44, 12), c.centre)) << c.name;
        EXPECT_TRUE (closeTo (image.getPixelAt (0, 12), c.leftEdge)) << c.name;
        // The rounded corner leaves the outermost corner pixel mostly background.
        EXPECT_LT (image.getPixelAt (0, 0).getBrightness(), c.centre.getBrightness()) << c.name;
    }
}

// The brightest pixel of the label: where a glyph covers a whole pixel.
juce::uint8 brightestLabelPixel (const juce::Image& image)
{
    juce::uint8 brightest = 0;

    // A 4-pixel margin keeps the outline and the corners out of the search. The red channel is
    // enough because the white label over a grey fill keeps the three channels equal.
    for (int y = 4; y < image.getHeight() - 4; ++y)
        for (int x = 4; x < image.getWidth() - 4; ++x)
            brightest = std::max (brightest, image.getPixelAt (x, y).getRed());

    return brightest;
}

TEST (TarnfieldLookAndFeelButtonTest, DisabledLabelIsHalfTransparentWhite)
{
    TarnfieldLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setButtonText ("MMMM");
    button.setSize (88, 24);

    const auto enabledImage = render (button, lookAndFeel, black);
    button.setEnabled (false);
    const auto disabledImage = render (button, lookAndFeel, black);

    // 0x61 is the normal fill's channel value: 97 + (255 - 97) / 2 = 176, which is white at half
    // alpha over the fill.
    const int fill = 0x61;
    const int halfWayToWhite = fill + (255 - fill) / 2;

    EXPECT_GE (brightestLabelPixel (enabledImage), 250);
    EXPECT_NEAR (brightestLabelPixel (disabledImage), halfWayToWhite, 4);
}

// Records where the toggle button asks for its mark to be drawn.
class RecordingLookAndFeel : public TarnfieldLookAndFeel
{
public:
    struct Call
    {
        juce::String kind;
        juce::Rectangle<float> area;
        bool ticked = false;
        bool enabled = false;
    };

    // Each override records the call and then forwards it, so the mark is still painted.
    void drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h, bool ticked,
                      bool enabled, bool over, bool down) override
    {
        calls.push_back ({"tick box", {x, y, w, h}, ticked, enabled});
        TarnfieldLookAndFeel::drawTickBox (g, c, x, y, w, h, ticked, enabled, over, down);
    }

    void drawRadioMark (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h,
                        bool ticked, bool enabled, bool over, bool down) override
    {
        calls.push_back ({"radio mark", {x, y, w, h}, ticked, enabled});
        TarnfieldLookAndFeel::drawRadioMark (g, c, x, y, w, h, ticked, enabled, over, down);
    }

    std::vector<Call> calls;
};

TEST (TarnfieldLookAndFeelToggleTest, MarkKindAndPlaceFollowRadioGroupAndHeight)
{
    const struct
    {
        int height;
        int radioGroup;
        bool ticked;
        bool enabled;
        const char* kind;
        juce::Rectangle<float> area;
    } cases[] = {
        {12, 0, true, true, "tick box", {4.0f, 2.0f, 8.0f, 8.0f}},
        {12, 1, true, true, "radio mark", {4.0f, 2.0f, 8.0f, 8.0f}},
        {24, 0, false, true, "tick box", {4.0f, 2.0f, 20.0f, 20.0f}},
        {30, 7, false, false, "radio mark", {4.0f, 5.0f, 20.0f, 20.0f}},
        {25, 0, true, false, "tick box", {4.0f, 2.5f, 20.0f, 20.0f}},
    };

    for (const auto& c : cases)
    {
        // A new recorder for each case, so calls holds only this one paint.
        RecordingLookAndFeel lookAndFeel;
        juce::ToggleButton button ("Option");
        button.setSize (120, c.height);
        button.setRadioGroupId (c.radioGroup);
        button.setToggleState (c.ticked, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        render (button, lookAndFeel, black);

        // One paint must ask for exactly one mark.
        ASSERT_EQ (lookAndFeel.calls.size(), 1u) << "height " << c.height;
        const auto& call = lookAndFeel.calls.front();
        EXPECT_EQ (call.kind, c.kind) << "height " << c.height << ", group " << c.radioGroup;
        EXPECT_EQ (call.area, c.area) << "height " << c.height;
        EXPECT_EQ (call.ticked, c.ticked) << "height " << c.height;
        EXPECT_EQ (call.enabled, c.enabled) << "height " << c.height;
    }
}

// The marks are drawn in a 9 x 9 unit square; a 24-pixel toggle puts it at
// (4, 2) with 20 / 9 pixels to the unit.
juce::Point<int> markPixel (float unitX, float unitY)
{
    // 20 / 9 is about 2.22 pixels to the unit. markPixel (5.5, 1.0) is (4 + 12.2, 2 + 2.2), which
    // truncates to (16, 4).
    const float scale = 20.0f / 9.0f;
    return {(int)(4.0f + unitX * scale), (int)(2.0f + unitY * scale)};
}

TEST (TarnfieldLookAndFeelToggleTest, TickAndRadioMarksInPixels)
{
    const auto tickTip = markPixel (5.5f, 1.0f);        // on the tick's long stroke, above the box
    const auto radioCentre = markPixel (3.0f, 5.0f);    // inside the radio mark's small square
    const auto boxLowerLeft = markPixel (1.05f, 7.05f); // inside the box, clear of marks and outline

    // The box fill is the blue outline colour at 10% over black when enabled, and a light grey at
    // 10% when disabled. Disabled marks are mid grey.
    const auto enabledFill = black.overlaidWith (juce::Colour (0xFF0000FFu).withAlpha (0.1f));
    const auto disabledFill = black.overlaidWith (juce::Colour (0xFFD3D3D3u).withAlpha (0.1f));
    const auto disabledMark = juce::Colour (0xFF808080u);

    const struct
    {
        const char* name;
        int radioGroup;
        bool ticked;
        bool enabled;
        juce::Point<int> pixel;
        juce::Colour expected;
    } cases[] = {
        {"ticked box shows the tick", 0, true, true, tickTip, white},
        {"unticked box shows no tick", 0, false, true, tickTip, black},
        {"disabled tick is grey", 0, true, false, tickTip, disabledMark},
        {"radio mark draws no tick", 1, true, true, tickTip, black},
        {"ticked radio fills its square", 1, true, true, radioCentre, white},
        {"unticked radio leaves the box fill", 1, false, true, radioCentre, enabledFill},
        {"disabled radio square is grey", 2, true, false, radioCentre, disabledMark},
        {"enabled box is tinted blue", 0, false, true, boxLowerLeft, enabledFill},
        {"disabled box is tinted grey", 1, true, false, boxLowerLeft, disabledFill},
    };

    TarnfieldLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        juce::ToggleButton button;
        button.setSize (24, 24);
        button.setRadioGroupId (c.radioGroup);
        button.setToggleState (c.ticked, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        const auto image = render (button, lookAndFeel, black);

        // The tolerance is widened to 6 for antialiasing at the sampled points.
        EXPECT_TRUE (closeTo (image.getPixelAt (c.pixel.x, c.pixel.y), c.expected, 6)) << c.name;
    }
}

TEST (TarnfieldLookAndFeelToggleTest, LabelOfASmallToggleUsesAFontOfSixTenthsItsHeight)
{
    TarnfieldLookAndFeel lookAndFeel;
    juce::ToggleButton button ("Erase presets");
    button.setSize (120, 12);

    const auto image = render (button, lookAndFeel, black);

    // With a 12-pixel toggle the mark is 8 wide, and the label starts 5 pixels after it, at x 13.
    const auto textArea = juce::Rectangle<int> (8 + 5, 0, 120 - 8 - 5, 12);
    const auto labelWithFont = [&textArea] (float fontHeight)
    {
        juce::Image expected (juce::Image::ARGB, 120, 12, true);
        juce::Graphics g (expected);
        g.fillAll (black);
        g.setColour (white);
        g.setFont (fontHeight);
        // The reference draws the label exactly as the look and feel is expected to: inset 4 from
        // top and bottom, 7 from the right, up to 10 lines, with a minimum horizontal scale of
        // 0.7.
        g.drawFittedText ("Erase presets", 8 + 5, 4, 120 - 8 - 7, 12 - 8, juce::Justification::centredLeft,
                          10, 0.7f);
        return expected.getClippedImage (textArea);
    };

    const auto differingPixels = [&] (const juce::Image& expected)
    {
        int differing = 0;

        for (int y = 0; y < textArea.getHeight(); ++y)
            for (int x = 0; x < textArea.getWidth(); ++x)
                if (expected.getPixelAt (x, y) != image.getPixelAt (textArea.getX() + x, y))
                    ++differing;

        return differing;
    };

    // 7.2 is 0.6 x 12 and must match exactly. 9.0 must differ, which shows the comparison can tell
    // the font sizes apart.
    EXPECT_EQ (differingPixels (labelWithFont (7.2f)), 0);
    EXPECT_GT (differingPixels (labelWithFont (9.0f)), 0);
}

TEST (TarnfieldLookAndFeelToggleTest, DisabledToggleLabelIsHalfTransparent)
{
    TarnfieldLookAndFeel lookAndFeel;
    juce::ToggleButton button ("MMMM");
    button.setSize (120, 24);

    const auto brightestText = [&] (bool enabled)
    {
        button.setEnabled (enabled);
        const auto image = render (button, lookAndFeel, black);
        juce::uint8 brightest = 0;

        for (int y = 0; y < 24; ++y)
            for (int x = 25; x < 120; ++x)
                brightest = std::max (brightest, image.getPixelAt (x, y).getRed());

        return brightest;
    };

    EXPECT_GE (brightestText (true), 250);
    // 128 is white at half alpha over black.
    EXPECT_NEAR (brightestText (false), 128, 4);
}
} // namespace
