#include "pages/ResultsPage.h"

#include "pages/PageStyle.h"

ResultsPage::ResultsPage()
    : WizardPage ("Update Results", {})
{
    PageStyle::styleReadOnlyTextBox (detailsText, "Details");

    // Unlike the other pages' texts, a failure's details may be long and worth
    // copying. JUCE draws no caret in a read-only editor, but selecting with
    // the mouse, select-all and copy work all the same.
    detailsText.setScrollbarsShown (true);
    detailsText.setCaretVisible (true);
    detailsText.setPopupMenuEnabled (true);
    addAndMakeVisible (detailsText);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

void ResultsPage::setDetails (const juce::String& details)
{
    detailsText.setText (details, false);
}

juce::String ResultsPage::getDetails() const
{
    return detailsText.getText();
}

void ResultsPage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void ResultsPage::resized()
{
    detailsText.setBounds (32, 32, 336, 128);
}
