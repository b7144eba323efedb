/*
 * Lays out the download page: a status line that worker threads set through StatusLabel, a
 * progress bar bound to a value that stays at -1 so it only animates, and a Cancel button. Cancel
 * ends the page's modal state with 0, while the worker ends it with 1 when it is done.
 */
#include "pages/DownloadImagePage.h"

#include "pages/PageStyle.h"

DownloadImagePage::DownloadImagePage()
    : WizardPage ("Downloading File...", "The image file is being downloaded from the server")
{
    PageStyle::styleLabel (statusLabel);
    addAndMakeVisible (statusLabel);

    progressBar.setTitle ("Progress");
    addAndMakeVisible (progressBar);

    cancelButton.addListener (this);
    addAndMakeVisible (cancelButton);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

DownloadImagePage::~DownloadImagePage()
{
    cancelButton.removeListener (this);
}

void DownloadImagePage::setStatus (const juce::String& text)
{
    statusLabel.setTextFromAnyThread (text);
}

void DownloadImagePage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void DownloadImagePage::resized()
{
    statusLabel.setBounds (40, 64, 320, 24);
    progressBar.setBounds (40, 96, 320, 16);
    cancelButton.setBounds (40, 136, 72, 32);
}

void DownloadImagePage::buttonClicked (juce::Button*)
{
    exitModalState (0);
}
