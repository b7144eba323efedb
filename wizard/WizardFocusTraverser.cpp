/*
 * Builds the frame's Tab order anew on every query from the page area's traversal order followed
 * by the given frame buttons, keeping only controls that take the focus. Next, previous and
 * default all search that one list, so they agree at each step.
 */
#include "wizard/WizardFocusTraverser.h"

#include <algorithm>

namespace
{
bool takesFocus (const juce::Component& component)
{
    return component.getWantsKeyboardFocus() && component.isShowing() && component.isEnabled();
}

// A component counts as inside itself; nothing is inside a null parent.
bool liesInside (const juce::Component* component, const juce::Component* parent)
{
    return parent != nullptr && (parent == component || parent->isParentOf (component));
}
} // namespace

WizardFocusTraverser::WizardFocusTraverser (juce::Component& pageAreaToUse,
                                            std::vector<juce::Component*> frameButtonsInOrder)
    : pageArea (pageAreaToUse)
    , frameButtons (std::move (frameButtonsInOrder))
{
}

std::vector<juce::Component*> WizardFocusTraverser::buildOrder() const
{
    // JUCE's traverser supplies the page's controls in the page's order, and those that are
    // hidden, disabled or do not want the focus are removed.
    auto order = juce::KeyboardFocusTraverser().getAllComponents (&pageArea);
    order.erase (std::remove_if (order.begin(), order.end(), [] (auto* c) { return !takesFocus (*c); }),
                 order.end());

    for (auto* button : frameButtons)
        if (takesFocus (*button))
            order.push_back (button);

    return order;
}

juce::Component* WizardFocusTraverser::getDefaultComponent (juce::Component* parentComponent)
{
    // Goes through getAllComponents, so the result is a page control when one takes the focus,
    // else the first usable frame button.
    const auto order = getAllComponents (parentComponent);
    return order.empty() ? nullptr : order.front();
}

juce::Component* WizardFocusTraverser::getNextComponent (juce::Component* current)
{
    const auto order = buildOrder();
    const auto found = std::find (order.begin(), order.end(), current);

    // A current control no longer in the order, such as one just disabled, gives nullptr, as the
    // last one does.
    if (found == order.end() || std::next (found) == order.end())
        return nullptr;

    return *std::next (found);
}

juce::Component* WizardFocusTraverser::getPreviousComponent (juce::Component* current)
{
    const auto order = buildOrder();
    const auto found = std::find (order.begin(), order.end(), current);

    if (found == order.end() || found == order.begin())
        return nullptr;

    return *std::prev (found);
}

std::vector<juce::Component*> WizardFocusTraverser::getAllComponents (juce::Component* parentComponent)
{
    auto order = buildOrder();
    order.erase (std::remove_if (order.begin(), order.end(),
                                 [parentComponent] (auto* c) { return !liesInside (c, parentComponent); }),
                 order.end());
    return order;
}
