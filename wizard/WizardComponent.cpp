#include "wizard/WizardComponent.h"

WizardComponent::WizardComponent()
    : captionLabel ({}, "Caption")
    , descriptionLabel ({}, "Description")
{
    doneButton.setButtonText ("Done");
    nextButton.setButtonText ("Next >");
    backButton.setButtonText ("< Back");
    startOverButton.setButtonText ("<< Start Over");

    for (auto* child :
         std::initializer_list<juce::Component*>{&doneButton, &nextButton, &backButton, &pageHolder,
                                                 &captionLabel, &descriptionLabel, &startOverButton})
        addAndMakeVisible (child);

    for (auto* button : {&doneButton, &nextButton, &backButton, &startOverButton})
        button->addListener (this);

    backButton.setExplicitFocusOrder (1);
    nextButton.setExplicitFocusOrder (2);

    // Tab stays inside the frame and follows its own order rather than the
    // window's, which would reach the title bar's buttons.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    for (auto* button : {&doneButton, &nextButton, &backButton, &startOverButton})
        button->setTitle (button->getButtonText());

    captionLabel.setFont (juce::Font (27.3f, juce::Font::plain));
    captionLabel.setJustificationType (juce::Justification::centredLeft);
    captionLabel.setEditable (false, false, false);

    descriptionLabel.setFont (juce::Font (15.0f, juce::Font::plain));
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    descriptionLabel.setEditable (false, false, false);

    startOverButton.setVisible (false);

    // The derived part of an object does not exist yet, so this resize always
    // runs the frame's own layout: a derived wizard that leaves resized()
    // empty keeps the positions computed here.
    setSize (400, 300);
}

WizardComponent::~WizardComponent()
{
    // A focused button deleted with the frame would pass the focus on through
    // the frame's traverser, to the page area and buttons deleted before it.
    giveAwayKeyboardFocus();

    // Pages outlive the frame when their owner deletes them later; they must
    // not keep broadcasting to a frame that no longer exists.
    if (auto* page = getCurrentPage())
        page->removeChangeListener (this);
}

void WizardComponent::showPage (WizardPage* page)
{
    jassert (page != nullptr);

    if (page == nullptr)
        return;

    auto* previousPage = getCurrentPage();
    const bool focusWasOnPreviousPage = previousPage != nullptr && previousPage->hasKeyboardFocus (true);

    page->setBounds (0, 0, pageHolder.getWidth(), pageHolder.getHeight());
    pageHolder.removeAllChildren();
    pageHolder.addAndMakeVisible (page);
    page->addChangeListener (this);

    captionLabel.setText (page->getCaption(), juce::dontSendNotification);
    descriptionLabel.setText (page->getDescription(), juce::dontSendNotification);
    page->setVisible (true);

    if (previousPage != nullptr && previousPage != page)
    {
        previousPage->removeChangeListener (this);
        previousPage->setVisible (false);
    }

    // Removing the old page handed its focus to the frame's buttons; a
    // keyboard user expects the new page's first control instead. A page with
    // nothing to focus and every button disabled (a progress page) leaves the
    // window with no focus at all, and the next page must pick it up, or Tab
    // and Return would do nothing there. Focus on a button stays, and a
    // window in the background keeps its place, so that a page change never
    // takes the focus from another application.
    auto* peer = getPeer();
    const bool focusLost = peer != nullptr && peer->isFocused() && !hasKeyboardFocus (true);

    if (focusWasOnPreviousPage || focusLost)
        if (auto* first = createKeyboardFocusTraverser()->getDefaultComponent (this))
            first->grabKeyboardFocus();
}

WizardPage* WizardComponent::getCurrentPage() const
{
    return dynamic_cast<WizardPage*> (pageHolder.getChildComponent (0));
}

void WizardComponent::setButtonsEnabled (int flags, bool enabled)
{
    if ((flags & nextButtonFlag) != 0)
        nextButton.setEnabled (enabled);

    if ((flags & backButtonFlag) != 0)
        backButton.setEnabled (enabled);

    if ((flags & doneButtonFlag) != 0)
        doneButton.setEnabled (enabled);

    if ((flags & startOverButtonFlag) != 0)
        startOverButton.setEnabled (enabled);
}

void WizardComponent::setButtonsVisible (int flags, bool visible)
{
    if ((flags & nextButtonFlag) != 0)
        nextButton.setVisible (visible);

    if ((flags & backButtonFlag) != 0)
        backButton.setVisible (visible);

    if ((flags & doneButtonFlag) != 0)
        doneButton.setVisible (visible);

    if ((flags & startOverButtonFlag) != 0)
        startOverButton.setVisible (visible);
}

void WizardComponent::buttonClicked (juce::Button* button)
{
    if (button == &doneButton)
        doneClicked();
    else if (button == &nextButton)
        nextClicked();
    else if (button == &backButton)
        backClicked();
    else if (button == &startOverButton)
        startOverClicked();
}

bool WizardComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        auto& defaultButton = getDefaultButton();

        if (!defaultButton.isShowing() || !defaultButton.isEnabled())
            return false;

        defaultButton.triggerClick();
        return true;
    }

    if (key == juce::KeyPress::escapeKey)
    {
        escapeKeyPressed();
        return true;
    }

    return false;
}

std::unique_ptr<juce::ComponentTraverser> WizardComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<WizardFocusTraverser> (
        pageHolder, std::vector<juce::Component*>{&startOverButton, &backButton, &getDefaultButton()});
}

juce::TextButton& WizardComponent::getDefaultButton() noexcept
{
    // "Done" is visible under "Next >" all along; only the top one can be
    // seen, so only the top one may take the focus or Return.
    return nextButton.isVisible() ? nextButton : doneButton;
}

void WizardComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* page = getCurrentPage();

    if (page == nullptr || source != static_cast<juce::ChangeBroadcaster*> (page))
        return;

    captionLabel.setText (page->getCaption(), juce::dontSendNotification);
    descriptionLabel.setText (page->getDescription(), juce::dontSendNotification);
}

void WizardComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF6D6D6Du));
}

void WizardComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    doneButton.setBounds (w - 107, h - 30, 88, 24);
    nextButton.setBounds (w - 107, h - 30, 88, 24);
    backButton.setBounds (w - 211, h - 30, 88, 24);
    pageHolder.setBounds (0, 62, w, h - 100);
    captionLabel.setBounds (16, 4, w - 19, 32);
    descriptionLabel.setBounds (16, 36, w - 19, 20);
    startOverButton.setBounds (w - 384, h - 30, 104, 24);
}
