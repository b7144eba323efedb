/*
 * Stores a page's caption and description and paints its background white.
 */
#include "wizard/WizardPage.h"

WizardPage::WizardPage (const juce::String& pageCaption, const juce::String& pageDescription)
    : caption (pageCaption)
    , description (pageDescription)
{
}

void WizardPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}
