#pragma once

#include "wizard/WizardFocusTraverser.h"
#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A generic wizard frame: a caption line, a description line, a page area and
// the buttons "< Back", "Next >", "Done" and "<< Start Over". The frame shows
// one page at a time and keeps the two labels in step with the page on
// screen; which page comes next, and which buttons are usable, is left to a
// derived wizard through the four click hooks and the button operations.
//
// The frame does not own its pages: the derived wizard creates and deletes
// them. "Done" lies under "Next >" in the same place, so hiding "Next >"
// reveals it.
//
// The frame can be worked from the keyboard alone: Tab runs through the
// page's controls and then the frame's buttons, Return presses "Next >" (or
// "Done" where "Next >" is hidden) unless the focused control is a push
// button, which takes Return itself, and Escape calls escapeKeyPressed().
class WizardComponent : public juce::Component, public juce::ChangeListener, public juce::Button::Listener
{
public:
    // Button selection for setButtonsEnabled and setButtonsVisible; flags may
    // be combined with |.
    enum WizardButtonFlags
    {
        nextButtonFlag = 1,
        backButtonFlag = 2,
        doneButtonFlag = 4,
        startOverButtonFlag = 8,
        allButtonFlags = 15
    };

    // Builds the frame at 400 x 300 with its children laid out for that
    // size; "<< Start Over" starts hidden, every button enabled.
    WizardComponent();

    // Stops listening to the page on screen, if one is still there.
    ~WizardComponent() override;

    // Puts page into the page area, sized to it, and shows its caption and
    // description. The page shown before (if a different one) is hidden and
    // no longer listened to. page must stay alive while it is on screen.
    // When the keyboard focus was on the page shown before, or nowhere in the
    // active window, it moves to the first control of the new page (or the
    // first usable button, if the page has no control that takes the focus).
    void showPage (WizardPage* page);

    // The page on screen, or nullptr before the first showPage.
    WizardPage* getCurrentPage() const;

    // Enables or disables every button named in flags.
    void setButtonsEnabled (int flags, bool enabled);

    // Shows or hides every button named in flags.
    void setButtonsVisible (int flags, bool visible);

    // Called when "Next >" is clicked; does nothing here.
    virtual void nextClicked() {}

    // Called when "< Back" is clicked; does nothing here.
    virtual void backClicked() {}

    // Called when "Done" is clicked; does nothing here.
    virtual void doneClicked() {}

    // Called when "<< Start Over" is clicked; does nothing here.
    virtual void startOverClicked() {}

    // Called when Escape reaches the frame; does nothing here.
    virtual void escapeKeyPressed() {}

    // Return presses "Next >" or, while "Next >" is hidden, "Done", when the
    // button is enabled; Escape calls escapeKeyPressed().
    bool keyPressed (const juce::KeyPress& key) override;

    // The page's controls first, then "<< Start Over", "< Back" and "Next >",
    // or "Done" where "Next >" is hidden.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    // Turns a click on one of the frame's buttons into its hook; clicks on
    // any other button are ignored.
    void buttonClicked (juce::Button* button) override;

    // Copies caption and description into the labels when source is the page
    // on screen. A derived wizard that overrides this calls this version
    // first.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void paint (juce::Graphics& g) override;

    // Lays the children out for the frame's current size. The constructor's
    // layout for 400 x 300 always comes from this version, even in a derived
    // wizard that replaces it.
    void resized() override;

    // The frame's children, for derived wizards and for tests that drive the
    // frame as a user would.
    juce::TextButton& getDoneButton() noexcept { return doneButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getBackButton() noexcept { return backButton; }
    juce::TextButton& getStartOverButton() noexcept { return startOverButton; }
    juce::Component& getPageHolder() noexcept { return pageHolder; }
    const juce::Label& getCaptionLabel() const noexcept { return captionLabel; }
    const juce::Label& getDescriptionLabel() const noexcept { return descriptionLabel; }

private:
    // "Next >", or "Done" while "Next >" is hidden.
    juce::TextButton& getDefaultButton() noexcept;

    // Declared in creation order, which is also the stacking order.
    juce::TextButton doneButton;
    juce::TextButton nextButton;
    juce::TextButton backButton;
    juce::Component pageHolder;
    juce::Label captionLabel;
    juce::Label descriptionLabel;
    juce::TextButton startOverButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WizardComponent)
};
