#pragma once

#include "catalogue/RevisionInfo.h"
#include "device/DeviceMatching.h"
#include "pages/ChoiceComboBox.h"
#include "pages/ReleaseNotesLink.h"
#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Lets the user pick the firmware version to install, with a link to the
// chosen version's release notes. Every change of the choice is broadcast as
// the page's change message.
class SelectUpdatePage : public WizardPage, private juce::ComboBox::Listener
{
public:
    SelectUpdatePage();
    ~SelectUpdatePage() override;

    // Lists the revisions as "version (release date)", in order, keeping a
    // copy of the list; the revisions themselves must stay alive until the
    // next call. Nothing from an earlier list stays chosen, and the only
    // revision of a one-entry list is chosen at once. The change message and
    // the release-notes link for that follow asynchronously.
    void setRevisions (const VersionList& revisions);

    // The chosen revision, or nullptr when none is chosen.
    const RevisionInfo* getSelectedRevision() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Broadcasts the change, then points the release-notes link at the chosen
    // revision's notes, showing it only when a click would open them: the page
    // never offers a link that refuses its URL.
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    VersionList shownRevisions;

    ChoiceComboBox revisionChoice;
    juce::Label promptLabel{{}, "Select new version"};
    ReleaseNotesLink releaseNotesLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectUpdatePage)
};
