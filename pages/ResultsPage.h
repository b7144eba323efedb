#pragma once

#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The last page of every run: the outcome in the caption and description, set
// by the wizard, and the details, which the user can scroll, select and copy
// but not change.
class ResultsPage : public WizardPage
{
public:
    ResultsPage();

    // Replaces the details on show.
    void setDetails (const juce::String& details);

    // The details on show.
    juce::String getDetails() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::TextEditor detailsText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultsPage)
};
