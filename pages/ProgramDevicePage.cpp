/*
 * Lays out the programming page and lets worker threads drive it. Status text goes through
 * StatusLabel, which waits until the text is shown, while progress values are posted to the
 * message thread without waiting. The closing notice is added hidden and appears only through
 * setClosingNoticeVisible.
 */
#include "pages/ProgramDevicePage.h"

#include "pages/PageStyle.h"

ProgramDevicePage::ProgramDevicePage()
    : WizardPage ("Updating...", "Please wait while your device's firmware is updated")
{
    PageStyle::styleLabel (statusLabel);
    addAndMakeVisible (statusLabel);

    progressBar.setTitle ("Progress");
    addAndMakeVisible (progressBar);

    PageStyle::styleLabel (closingNoticeLabel);
    addChildComponent (closingNoticeLabel);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

void ProgramDevicePage::setStatus (const juce::String& text)
{
    statusLabel.setTextFromAnyThread (text);
}

void ProgramDevicePage::setProgress (double value)
{
    // Here the value can be written directly, since the bar reads it on this same thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        progressValue = value;
        return;
    }

    // safeThis is captured instead of this: if the page is destroyed first, getComponent() yields
    // null and the value is dropped.
    juce::MessageManager::callAsync (
        [target = safeThis, value]
        {
            if (auto* page = target.getComponent())
                page->progressValue = value;
        });
}

void ProgramDevicePage::setClosingNoticeVisible (bool shouldBeVisible)
{
    closingNoticeLabel.setVisible (shouldBeVisible);
}

void ProgramDevicePage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void ProgramDevicePage::resized()
{
    statusLabel.setBounds (40, 64, 304, 24);
    progressBar.setBounds (40, 96, 320, 16);
    closingNoticeLabel.setBounds (40, 120, 320, 24);
}
