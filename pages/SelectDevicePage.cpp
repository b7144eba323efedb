/*
 * Shows a prompt beside a combo box of device names. Each change of the choice becomes the page's
 * change message, including the automatic choice made when only one device is listed. After that
 * message, the wizard reads the chosen position through getSelectedIndex.
 */
#include "pages/SelectDevicePage.h"

#include "pages/PageStyle.h"

SelectDevicePage::SelectDevicePage()
    : WizardPage ("Found Devices", "Select a device to be updated")
{
    PageStyle::styleLabel (promptLabel);
    addAndMakeVisible (promptLabel);

    deviceChoice.addListener (this);
    // JUCE reads a combo box out by its text; the prompt says what it is for.
    deviceChoice.setDescription (promptLabel.getText());
    addAndMakeVisible (deviceChoice);

    setSize (PageStyle::pageWidth, PageStyle::pageHeight);
}

SelectDevicePage::~SelectDevicePage()
{
    deviceChoice.removeListener (this);
}

void SelectDevicePage::setDevices (const juce::StringArray& displayNames)
{
    deviceChoice.setChoices (displayNames);
}

int SelectDevicePage::getSelectedIndex() const
{
    // Items are numbered in the order setDevices listed them, so the index matches the position in
    // displayNames.
    return deviceChoice.getSelectedItemIndex();
}

void SelectDevicePage::paint (juce::Graphics& g)
{
    g.fillAll (PageStyle::backgroundColour);
}

void SelectDevicePage::resized()
{
    promptLabel.setBounds (40, 64, 104, 24);
    deviceChoice.setBounds (144, 64, 224, 24);
}

void SelectDevicePage::comboBoxChanged (juce::ComboBox*)
{
    sendChangeMessage();
}
