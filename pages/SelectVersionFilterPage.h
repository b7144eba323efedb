#pragma once

#include "pages/PageToggleButton.h"
#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Lets the user choose between the latest newer version only (the default)
// and every version on offer. The choice is kept for as long as the page
// lives, across Start Over.
class SelectVersionFilterPage : public WizardPage, private juce::Button::Listener
{
public:
    SelectVersionFilterPage();
    ~SelectVersionFilterPage() override;

    // True while "only the latest newer version" is chosen.
    bool isOnlyLatestNewer() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Every click on either toggle is broadcast as the page's change message.
    void buttonClicked (juce::Button* button) override;

    PageToggleButton latestNewerToggle{"Only show the latest version newer than mine (recommended)"};
    PageToggleButton allVersionsToggle{"Show all available versions"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectVersionFilterPage)
};
