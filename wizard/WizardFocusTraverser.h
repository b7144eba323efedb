#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The Tab order of a wizard frame: the controls of the page on screen, in the
// page's own order, and then the frame's buttons in the order given. JUCE's
// own order would put the buttons with an explicit focus order first and
// reach the page last, and a top-level window would add its title bar's
// buttons, so that Tab could land on the window's close button.
//
// Only controls that are showing, enabled and want the keyboard focus take
// part; the order is worked out afresh on every step, as pages and buttons
// come and go.
class WizardFocusTraverser : public juce::ComponentTraverser
{
public:
    // pageArea holds the page on screen; frameButtons follow it in this order.
    // All of them must outlive the traverser.
    WizardFocusTraverser (juce::Component& pageArea, std::vector<juce::Component*> frameButtons);

    // The first control of the order that lies inside parentComponent, or
    // nullptr when none does.
    juce::Component* getDefaultComponent (juce::Component* parentComponent) override;

    // The control after current; nullptr after the last, which JUCE turns
    // into a wrap to the first.
    juce::Component* getNextComponent (juce::Component* current) override;

    // The control before current; nullptr before the first.
    juce::Component* getPreviousComponent (juce::Component* current) override;

    // The whole order, restricted to the controls inside parentComponent.
    std::vector<juce::Component*> getAllComponents (juce::Component* parentComponent) override;

private:
    std::vector<juce::Component*> buildOrder() const;

    juce::Component& pageArea;
    const std::vector<juce::Component*> frameButtons;
};
