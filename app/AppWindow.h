#pragma once

#include "device/MidiPortSystem.h"
#include "update/UpdateWizard.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The program's one top-level window: the update wizard under a native title
// bar with only a close button, centred, 402 x 300 inside its frame, not
// resizable.
class AppWindow : public juce::DocumentWindow
{
public:
    // Creates the wizard as the window's content and shows the window. ports
    // must outlive the window; targetsSources and signatureCheck are handed
    // to the wizard.
    AppWindow (MidiPortSystem& ports, UpdateWizard::TargetsSourceList targetsSources,
               TargetsSignatureCheck signatureCheck = {});

    // The title bar's close button asks the wizard to quit, which waits for
    // an update in progress.
    void closeButtonPressed() override;

    // The wizard's own order: when the window gains the focus, the focus goes
    // on into the wizard's first control rather than staying on the window,
    // where no key would reach the wizard.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    // The wizard the window shows.
    UpdateWizard& getWizard() const noexcept { return wizard; }

private:
    UpdateWizard& wizard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppWindow)
};
