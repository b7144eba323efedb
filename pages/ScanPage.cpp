/*
 * Builds the scan page: a status line that worker threads may set through StatusLabel, which can
 * keep a worker waiting until the text shows, and a Cancel button. A click on Cancel ends the
 * page's modal state with 0.
 */
#include "pages/ScanPage.h"

#include "pages/PageStyle.h"

ScanPage::ScanPage()
    : WizardPage ("Downloading Update Information...", "Checking for available firmware updates")
{
    PageStyle::styleLabel (statusLabel);
    addAndMakeVisible (statusLabel);

    cancelButton.addListener (this);
    addAndMakeVisible (cancelButton);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

ScanPage::~ScanPage()
{
    cancelButton.removeListener (this);
}

void ScanPage::setStatus (const juce::String& text)
{
    statusLabel.setTextFromAnyThread (text);
}

void ScanPage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void ScanPage::resized()
{
    statusLabel.setBounds (40, 64, 150, 24);
    cancelButton.setBounds (40, 120, 72, 32);
}

void ScanPage::buttonClicked (juce::Button*)
{
    exitModalState (0);
}
