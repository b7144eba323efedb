#include "app/AppWindow.h"

#include "pages/PageStyle.h"

AppWindow::AppWindow (MidiPortSystem& ports, UpdateWizard::TargetsSourceList targetsSources,
                      TargetsSignatureCheck signatureCheck)
    : juce::DocumentWindow ("Ostrand Tarnfield", PageStyle::windowBackgroundColour,
                            juce::DocumentWindow::closeButton)
    , wizard (*new UpdateWizard (ports, std::move (targetsSources), {}, std::move (signatureCheck)))
{
    // The wizard is 400 x 272; with the window's own 1-pixel border and
    // 26-pixel title bar the window becomes 402 x 300, and that whole area is
    // what the wizard gets once the native frame replaces them.
    setContentOwned (&wizard, true);
    centreWithSize (getWidth(), getHeight());
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setWantsKeyboardFocus (false);
    setVisible (true);
}

void AppWindow::closeButtonPressed()
{
    wizard.requestQuit();
}

std::unique_ptr<juce::ComponentTraverser> AppWindow::createKeyboardFocusTraverser()
{
    return wizard.createKeyboardFocusTraverser();
}
