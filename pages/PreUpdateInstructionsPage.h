#pragma once

#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Shows the product's special instructions, in bold, before the update starts.
class PreUpdateInstructionsPage : public WizardPage
{
public:
    PreUpdateInstructionsPage();

    // Replaces the instructions on show.
    void setInstructions (const juce::String& instructions);

    // The instructions on show.
    juce::String getInstructions() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::TextEditor instructionsText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreUpdateInstructionsPage)
};
