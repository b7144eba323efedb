/*
 * Builds the wizard's first page: a read-only text box holding the introduction, placed at a fixed
 * spot on a page of the shared fixed size and painted over the shared background colour.
 */
#include "pages/WelcomePage.h"

#include "pages/PageStyle.h"

WelcomePage::WelcomePage()
    : WizardPage ("Welcome", "Welcome to Tarnfield")
{
    PageStyle::styleReadOnlyTextBox (introductionText, "Introduction");
    introductionText.setText (
        "This application will update your devices' firmware. Please make sure your computer is connected to "
        "the internet, and that your updatable devices are connected to your computer and powered on. Then, "
        "click Next to proceed.",
        false);
    addAndMakeVisible (introductionText);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

void WelcomePage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void WelcomePage::resized()
{
    // Fixed coordinates that fit inside the page size set in the constructor.
    introductionText.setBounds (40, 48, 312, 88);
}
