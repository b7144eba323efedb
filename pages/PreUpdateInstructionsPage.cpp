/*
 * Builds the instructions page: one bold, read-only text box covering most of the page.
 * setInstructions replaces its text and getInstructions reads it back.
 */
#include "pages/PreUpdateInstructionsPage.h"

#include "pages/PageStyle.h"

PreUpdateInstructionsPage::PreUpdateInstructionsPage()
    : WizardPage ("Prepare to Update", "Please follow these instructions before continuing")
{
    PageStyle::styleReadOnlyTextBox (instructionsText, "Instructions");
    // Set before any text goes in, because the editor uses its current font for text added
    // afterwards. Every later setInstructions therefore comes out bold, with only the weight
    // changed from the default font.
    instructionsText.setFont (instructionsText.getFont().boldened());
    addAndMakeVisible (instructionsText);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

void PreUpdateInstructionsPage::setInstructions (const juce::String& instructions)
{
    instructionsText.setText (instructions, false);
}

juce::String PreUpdateInstructionsPage::getInstructions() const
{
    return instructionsText.getText();
}

void PreUpdateInstructionsPage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void PreUpdateInstructionsPage::resized()
{
    instructionsText.setBounds (40, 48, 312, 120);
}
