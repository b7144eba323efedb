#include "pages/StatusLabel.h"

// One text on its way to the message thread; shared by the waiting caller and
// the posted function, so either may finish first.
struct StatusLabel::Handover
{
    explicit Handover (const juce::String& textToShow)
        : text (textToShow)
    {
    }

    const juce::String text;
    juce::WaitableEvent shown;
};

StatusLabel::StatusLabel (const juce::String& initialText)
    : juce::Label ({}, initialText)
    , alive (std::make_shared<std::atomic<bool>> (true))
    , safeThis (this)
{
}

StatusLabel::~StatusLabel()
{
    alive->store (false);
}

void StatusLabel::setTextFromAnyThread (const juce::String& text)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        setText (text, juce::dontSendNotification);
        return;
    }

    // From here on only the shared objects are used: the label may be
    // destroyed while this thread waits.
    auto handover = std::make_shared<Handover> (text);
    const auto labelAlive = alive;

    const bool posted = juce::MessageManager::callAsync (
        [target = safeThis, handover]
        {
            if (auto* label = target.getComponent())
                label->setText (handover->text, juce::dontSendNotification);

            handover->shown.signal();
        });

    if (!posted)
        return;

    while (!handover->shown.wait (waitSliceMilliseconds))
    {
        if (juce::Thread::currentThreadShouldExit() || !labelAlive->load())
            return;
    }
}
