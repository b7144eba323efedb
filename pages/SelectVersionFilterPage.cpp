/*
 * Two toggles in one radio group choose the version filter, and the latest-newer option is ticked
 * at construction. JUCE's radio grouping unticks the other toggle on each click, so
 * isOnlyLatestNewer only needs to read one toggle's state. Each click is passed on as the page's
 * change message.
 */
#include "pages/SelectVersionFilterPage.h"

#include "pages/PageStyle.h"

namespace
{
// Any nonzero id shared by both toggles puts them in one group; the value has no other meaning
// here.
constexpr int filterRadioGroup = 1;
} // namespace

SelectVersionFilterPage::SelectVersionFilterPage()
    : WizardPage ("Version Filtering", "Select a version filtering method")
{
    latestNewerToggle.setTooltip (
        "Check this to have the updater check the web only for firmware versions that "
        "are newer than the version in your device");
    allVersionsToggle.setTooltip ("Check this to have the updater show all versions of firmware that are "
                                  "available for your device");

    for (auto* toggle : {&latestNewerToggle, &allVersionsToggle})
    {
        toggle->setRadioGroupId (filterRadioGroup);
        toggle->addListener (this);
        addAndMakeVisible (toggle);
    }

    // dontSendNotification keeps this default from calling buttonClicked and sending a change
    // message during construction.
    latestNewerToggle.setToggleState (true, juce::dontSendNotification);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

SelectVersionFilterPage::~SelectVersionFilterPage()
{
    latestNewerToggle.removeListener (this);
    allVersionsToggle.removeListener (this);
}

bool SelectVersionFilterPage::isOnlyLatestNewer() const
{
    return latestNewerToggle.getToggleState();
}

void SelectVersionFilterPage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void SelectVersionFilterPage::resized()
{
    latestNewerToggle.setBounds (16, 64, 376, 24);
    allVersionsToggle.setBounds (16, 88, 272, 24);
}

void SelectVersionFilterPage::buttonClicked (juce::Button*)
{
    sendChangeMessage();
}
