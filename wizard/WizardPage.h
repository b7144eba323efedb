#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The base of every page the wizard frame shows. The frame copies caption and
// description into its labels when the page is shown, and again whenever the
// page on screen broadcasts a change message.
class WizardPage : public juce::Component, public juce::ChangeBroadcaster
{
public:
    WizardPage (const juce::String& caption, const juce::String& description);

    const juce::String& getCaption() const noexcept { return caption; }
    const juce::String& getDescription() const noexcept { return description; }

    // Takes effect on screen with the page's next change message.
    void setCaption (const juce::String& newCaption) { caption = newCaption; }

    // Takes effect on screen with the page's next change message.
    void setDescription (const juce::String& newDescription) { description = newDescription; }

    void paint (juce::Graphics& g) override;

private:
    juce::String caption;
    juce::String description;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WizardPage)
};
