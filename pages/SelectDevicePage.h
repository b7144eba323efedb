#pragma once

#include "pages/ChoiceComboBox.h"
#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Lets the user pick one of the devices the scan found. Every change of the
// choice is broadcast as the page's change message.
class SelectDevicePage : public WizardPage, private juce::ComboBox::Listener
{
public:
    SelectDevicePage();
    ~SelectDevicePage() override;

    // Lists the devices' display names in order; nothing from an earlier list
    // stays chosen, and the only device of a one-device list is chosen at once.
    // The change message for that follows asynchronously.
    void setDevices (const juce::StringArray& displayNames);

    // The position of the chosen device in the list given to setDevices, or -1
    // when none is chosen.
    int getSelectedIndex() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    juce::Label promptLabel{{}, "Select a device"};
    ChoiceComboBox deviceChoice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectDevicePage)
};
