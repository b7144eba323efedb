/*
 * Builds the consent page from a read-only question box, a bold warning and an acknowledgement
 * toggle. Each click on the toggle is passed on as the page's change message, so listeners can
 * read isConfirmed() again. The question is set from outside and read back from the text box.
 */
#include "pages/ConfirmPage.h"

#include "pages/PageStyle.h"

ConfirmPage::ConfirmPage()
    : WizardPage ("Confirm", "Confirm your choices")
{
    PageStyle::styleReadOnlyTextBox (questionText, "Question");
    addAndMakeVisible (questionText);

    PageStyle::styleLabel (warningLabel, true);
    addAndMakeVisible (warningLabel);

    // The destructor removes this listener, and it runs before the toggle member is destroyed.
    acknowledgementToggle.addListener (this);
    addAndMakeVisible (acknowledgementToggle);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

ConfirmPage::~ConfirmPage()
{
    acknowledgementToggle.removeListener (this);
}

void ConfirmPage::setQuestion (const juce::String& question)
{
    questionText.setText (question, false);
}

juce::String ConfirmPage::getQuestion() const
{
    return questionText.getText();
}

bool ConfirmPage::isConfirmed() const
{
    return acknowledgementToggle.getToggleState();
}

void ConfirmPage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void ConfirmPage::resized()
{
    questionText.setBounds (24, 16, 352, 48);
    warningLabel.setBounds (24, 88, 360, 24);
    acknowledgementToggle.setBounds (24, 144, 360, 24);
}

void ConfirmPage::buttonClicked (juce::Button*)
{
    sendChangeMessage();
}
