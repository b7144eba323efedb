#pragma once

#include "pages/PageToggleButton.h"
#include "reporting/OutcomeTexts.h"
#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Asks for explicit consent before the device is written: the question the
// wizard composes, a warning, and an acknowledgement box that the page never
// clears by itself, so a tick survives Back, Next and Start Over.
class ConfirmPage : public WizardPage, private juce::Button::Listener
{
public:
    ConfirmPage();
    ~ConfirmPage() override;

    // Replaces the question shown above the warning.
    void setQuestion (const juce::String& question);

    // The question on show.
    juce::String getQuestion() const;

    // True while the acknowledgement box is ticked.
    bool isConfirmed() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Every click on the acknowledgement box is broadcast as the page's
    // change message.
    void buttonClicked (juce::Button* button) override;

    juce::TextEditor questionText;
    juce::Label warningLabel{{}, OutcomeTexts::settingsWarning};
    PageToggleButton acknowledgementToggle{"Yes, I realize my settings may be lost. I want to proceed."};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfirmPage)
};
