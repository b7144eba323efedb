#pragma once

#include "app/AppWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Walks the demo's wizard from "Welcome" to its results page by itself, the
// way a user would click through it, and saves a PNG of the window every time
// a page is put on screen. When the results page is reached (or the walk
// stalls) it asks the application to quit, with exit status 0 only for
// "Update Succeeded".
class DemoAutopilot : private juce::Timer, private juce::ComponentListener, private juce::ChangeListener
{
public:
    // Starts the walk on window's wizard; pictures go into folder, which is
    // created when missing. window must outlive the autopilot.
    DemoAutopilot (AppWindow& window, const juce::File& folder);
    ~DemoAutopilot() override;

    // How long the walk may stay on one page before it is given up.
    static constexpr int pageTimeoutMs = 60000;

private:
    std::vector<WizardPage*> getPages() const;
    // A page put into the wizard's page area, or a page that changed (a new
    // caption, say): whether the window shows something new is checked from
    // the message loop, once the wizard has set the labels and started its
    // work.
    void componentParentHierarchyChanged (juce::Component& page) override;
    void changeListenerCallback (juce::ChangeBroadcaster* page) override;
    void pictureIfNewShowing();
    void timerCallback() override;
    // Saves the window as it looks now into file.
    void savePicture (const juce::File& file);
    // Does what a user would do on page to move on: tick the confirmation,
    // press "Next >" or, on the results page, finish.
    void moveOn (WizardPage& page);
    void finish (int exitStatus, const juce::String& message);

    AppWindow& window;
    UpdateWizard& wizard;
    const juce::File folder;
    // A showing is a page on screen under one caption.
    int showings = 0;
    const WizardPage* pageOfShowing = nullptr;
    juce::String captionOfShowing;
    juce::File pictureOfShowing;
    juce::uint32 shownAt = 0;
    bool retaken = false;
    // When the autopilot last clicked; a posted click needs a moment to land,
    // and clicking again before it has could skip a page.
    juce::uint32 lastClickAt = 0;
    bool finished = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DemoAutopilot)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DemoAutopilot)
};
