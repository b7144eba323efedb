/*
 * Shows the revisions of a VersionList in a combo box and keeps the list, so that a chosen index
 * maps back to its RevisionInfo. Each change of the choice is broadcast first. Then the
 * release-notes link is pointed at the chosen revision's notes and shown only when WebBrowser
 * would open that URL.
 */
#include "pages/SelectUpdatePage.h"

#include "pages/PageStyle.h"

SelectUpdatePage::SelectUpdatePage()
    : WizardPage ("Updates are Available", "Select a firmware version for your device")
{
    revisionChoice.addListener (this);
    // JUCE reads a combo box out by its text; the prompt says what it is for.
    revisionChoice.setDescription (promptLabel.getText());
    addAndMakeVisible (revisionChoice);

    PageStyle::styleLabel (promptLabel);
    addAndMakeVisible (promptLabel);

    addChildComponent (releaseNotesLink);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

SelectUpdatePage::~SelectUpdatePage()
{
    revisionChoice.removeListener (this);
}

void SelectUpdatePage::setRevisions (const VersionList& revisions)
{
    // Stored before the box is filled, so that the change handler that follows already maps
    // indexes onto this list.
    shownRevisions = revisions;

    juce::StringArray itemTexts;
    // Item i is built from shownRevisions[i]; getSelectedRevision relies on this one-to-one order.
    for (const auto* revision : shownRevisions)
        itemTexts.add (revision->version + " (" + revision->releaseDate + ")");

    revisionChoice.setChoices (itemTexts);
}

const RevisionInfo* SelectUpdatePage::getSelectedRevision() const
{
    const int index = revisionChoice.getSelectedItemIndex();

    // Rejects -1 when nothing is chosen, as well as any index past the stored list.
    if (index < 0 || index >= (int)shownRevisions.size())
        return nullptr;

    return shownRevisions[(size_t)index];
}

void SelectUpdatePage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void SelectUpdatePage::resized()
{
    revisionChoice.setBounds (168, 64, 192, 24);
    promptLabel.setBounds (40, 64, 128, 24);
    releaseNotesLink.setBounds (32, 104, 150, 24);
}

void SelectUpdatePage::comboBoxChanged (juce::ComboBox*)
{
    sendChangeMessage();

    const auto* revision = getSelectedRevision();
    const auto notesUrl = revision != nullptr ? revision->releaseNotesUrl : juce::String();

    releaseNotesLink.setNotesUrl (notesUrl);
    releaseNotesLink.setVisible (releaseNotesLink.opensNotes());
}
