#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Helpers for driving pages on the message thread as a user would: through
// their child components and the message loop.
namespace PageTestSupport
{
// A safety net for loops that wait for the message thread, not a speed limit.
constexpr int patienceMilliseconds = 10000;

// Dispatches messages until condition() holds; false if it never did.
inline bool pumpMessagesUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)patienceMilliseconds;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

// Dispatches everything already posted, and what that posts in turn (a combo
// box's change notice posts the page's change message, for instance).
inline void flushMessages()
{
    for (int round = 0; round < 3; ++round)
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        pumpMessagesUntil ([&reached] { return reached; });
    }
}

// The first component of type T among parent's descendants, depth first, for
// which accept returns true; nullptr when there is none.
template <typename T>
T* findDescendant (juce::Component& parent, const std::function<bool (T&)>& accept = nullptr)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (child))
            if (accept == nullptr || accept (*typed))
                return typed;

        if (auto* found = findDescendant<T> (*child, accept))
            return found;
    }

    return nullptr;
}

// The button among parent's descendants that shows text.
template <typename T = juce::Button> T* findButton (juce::Component& parent, const juce::String& text)
{
    return findDescendant<T> (parent, [&text] (T& button) { return button.getButtonText() == text; });
}

// Clicks button as a user does: through the message loop.
inline void click (juce::Button& button)
{
    button.triggerClick();
    flushMessages();
}

// What a combo box shows in its own area: the chosen item's text, or else the
// text JUCE paints for "nothing selected".
inline juce::String shownText (const juce::ComboBox& box)
{
    return box.getText().isNotEmpty() ? box.getText() : box.getTextWhenNothingSelected();
}

// Counts the change messages one broadcaster delivers.
class ChangeCounter : public juce::ChangeListener
{
public:
    explicit ChangeCounter (juce::ChangeBroadcaster& source)
        : broadcaster (source)
    {
        broadcaster.addChangeListener (this);
    }

    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    int count = 0;

private:
    juce::ChangeBroadcaster& broadcaster;
};

// Puts a component on the desktop for the life of the guard, so that it is
// showing, has a peer and answers accessibility queries as it does on screen.
class OnDesktop
{
public:
    explicit OnDesktop (juce::Component& componentToShow)
        : component (componentToShow)
    {
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~OnDesktop()
    {
        if (component.isOnDesktop())
            component.removeFromDesktop();
    }

private:
    juce::Component& component;
};
} // namespace PageTestSupport
