#include "UpdateWizardFixture.h"

#include "app/AppWindow.h"
#include "app/TarnfieldLookAndFeel.h"
#include "demo/DemoPorts.h"
#include "tests/pages/PageTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace UpdateWizardFixture;

namespace
{
// The wizard in a window that has the focus, driven by key presses that
// enter through the window as the system's key events do.
class WizardKeyboardTest : public UpdateWizardTest
{
protected:
    WizardKeyboardTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    ~WizardKeyboardTest() override
    {
        startAfresh();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The window comes to the front with the focus, as after a click on its
    // title bar; the focus must then be inside the wizard, or no key would
    // reach it.
    // The request is made again every 2 s while the focus has not arrived:
    // JUCE asks the X server only for a window it reports viewable, and on a
    // loaded machine a single request once left the wizard without the focus
    // for the whole 20 s. (Asked again on every look at the focus, the
    // wizard never got it at all.)
    void activateWindow()
    {
        auto requestedAt = juce::Time::getMillisecondCounter();
        wizard->getPeer()->grabFocus();
        ASSERT_TRUE (pumpMessagesUntil (
            [this, &requestedAt]
            {
                if (wizard->hasKeyboardFocus (true))
                    return true;

                if (juce::Time::getMillisecondCounter() - requestedAt > 2000)
                {
                    requestedAt = juce::Time::getMillisecondCounter();
                    wizard->getPeer()->grabFocus();
                }

                return false;
            }));
    }

    void press (const juce::KeyPress& key)
    {
        ASSERT_NE (juce::Component::getCurrentlyFocusedComponent(), nullptr);
        wizard->getPeer()->handleKeyPress (key);
    }

    std::vector<juce::Component*> focusOrder()
    {
        return wizard->createKeyboardFocusTraverser()->getAllComponents (wizard.get());
    }

    juce::Image pictureAround (juce::Component& control)
    {
        const auto area =
            wizard->getLocalArea (control.getParentComponent(), control.getBounds()).expanded (2);
        return wizard->createComponentSnapshot (area, false);
    }

    static bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    // Every control of the page on screen that Tab reaches is named for
    // assistive technology and looks different while it has the focus; the
    // focus goes back where it was afterwards.
    void expectEveryFocusableControlNamedAndVisiblyFocused()
    {
        auto* focusedBefore = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focusedBefore, nullptr);
        const auto order = focusOrder();
        ASSERT_GE (order.size(), 2u);

        for (size_t i = 0; i < order.size(); ++i)
        {
            auto& control = *order[i];
            auto* handler = control.getAccessibilityHandler();
            ASSERT_NE (handler, nullptr);
            EXPECT_TRUE (handler->getTitle().isNotEmpty()) << typeid (control).name();

            order[(i + 1) % order.size()]->grabKeyboardFocus();
            PageTestSupport::flushMessages();
            const auto unfocused = pictureAround (control);

            control.grabKeyboardFocus();
            ASSERT_TRUE (control.hasKeyboardFocus (true)) << handler->getTitle();
            PageTestSupport::flushMessages();
            EXPECT_FALSE (samePixels (unfocused, pictureAround (control))) << handler->getTitle();
        }

        focusedBefore->grabKeyboardFocus();
        PageTestSupport::flushMessages();
    }

    TarnfieldLookAndFeel lookAndFeel;
};

const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress tabKey (juce::KeyPress::tabKey);
const juce::KeyPress spaceKey (juce::KeyPress::spaceKey, {}, ' ');
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);

// The demo's road from "Welcome" to "Update Succeeded" with the keyboard
// alone: Return goes on from a text box, a list and a choice alike, Tab and
// Space tick the confirmation, and Return on the results is "Done".
TEST_F (WizardKeyboardTest, KeysAloneWalkTheDemoRoadToUpdateSucceeded)
{
    DemoPorts demoPorts;
    sources = {demoPorts.getTargetsFile().getFullPathName()};
    makeWizard (&demoPorts);
    activateWindow();

    const struct
    {
        const char* caption;
        std::vector<juce::KeyPress> keys;
    } road[] = {
        {"Welcome", {returnKey}},
        {"Found Devices", {returnKey}},
        {"Version Filtering", {returnKey}},
        {"Updates are Available", {returnKey}},
        {"Confirm", {tabKey, spaceKey, returnKey}},
        {"Prepare to Update", {returnKey}},
        {"Update Succeeded", {returnKey}},
    };

    for (const auto& step : road)
    {
        SCOPED_TRACE (step.caption);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return wizard->getCaptionLabel().getText() == step.caption; }))
            << "on " << wizard->getCaptionLabel().getText();
        PageTestSupport::flushMessages();
        expectEveryFocusableControlNamedAndVisiblyFocused();

        for (const auto& key : step.keys)
        {
            press (key);
            PageTestSupport::flushMessages();
        }
    }

    ASSERT_TRUE (pumpMessagesUntil ([this] { return quitRequests == 1; }));
    juce::MemoryBlock demoImage;
    ASSERT_TRUE (demoPorts.getImageFile().loadFileAsData (demoImage));
    EXPECT_EQ (demoPorts.getDevice().describeFlashDifferencesFrom (demoImage), "");
    wizard.reset();
}

// Escape is the window's close button, wherever the focus is: on a text box,
// a list, or a button.
TEST_F (WizardKeyboardTest, EscapeAsksToQuitFromWhicheverControlHasTheFocus)
{
    plugDevice ("Emulated MIDI 1");
    writeTargets ({newerRevision()});
    makeWizard();
    activateWindow();

    press (escapeKey);
    EXPECT_EQ (quitRequests, 1) << "from the welcome text";

    wizard->getNextButton().grabKeyboardFocus();
    press (escapeKey);
    EXPECT_EQ (quitRequests, 2) << "from Next";

    press (returnKey);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return isOn (wizard->getSelectDevicePage()); }));
    ASSERT_TRUE (pumpMessagesUntil (
        [] {
            return dynamic_cast<juce::ComboBox*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
        }));
    press (escapeKey);
    EXPECT_EQ (quitRequests, 3) << "from the device list";
}
// The window itself takes no keys: when it comes to the front, the focus
// must go on into the wizard, and Tab must stay inside it rather than reach
// the window's title bar buttons.
TEST (AppWindowKeyboardTest, ActivatingTheWindowFocusesTheWizardsFirstControlAndTabStaysInTheWizard)
{
    TarnfieldLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    VirtualMidiPorts ports;
    auto window = std::make_unique<AppWindow> (ports, [] { return juce::StringArray(); });
    auto& wizard = window->getWizard();
    window->getPeer()->grabFocus();
    ASSERT_TRUE (PageTestSupport::pumpMessagesUntil (
        [] { return juce::Component::getCurrentlyFocusedComponent() != nullptr; }));

    const auto firstControl = wizard.createKeyboardFocusTraverser()->getDefaultComponent (&wizard);
    ASSERT_NE (firstControl, nullptr);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), firstControl);

    for (int tab = 0; tab < 4; ++tab)
    {
        window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
        EXPECT_TRUE (wizard.isParentOf (juce::Component::getCurrentlyFocusedComponent()))
            << "after Tab " << tab;
    }

    window.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
