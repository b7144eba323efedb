#pragma once

#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The first page: what the program does and what to prepare before Next.
class WelcomePage : public WizardPage
{
public:
    WelcomePage();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::TextEditor introductionText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomePage)
};
