/*
 * Exercises WizardComponent, a frame around one page at a time with a caption, a description, a
 * page area and four buttons, through GoogleTest cases that drive a real JUCE message loop. Tables
 * of NamedButton and LayoutCase pair each child's name with an accessor, so one loop checks every
 * child and failure messages say which child failed. RecordingWizard overrides the button hooks to
 * log their names, and dispatchUntil pumps the message loop until an asynchronous hook has run.
 * The fixtures each own pages declared before the frame, so the frame is destroyed first. The
 * keyboard fixture also puts the frame on the desktop, because focus and key handling need a peer.
 */
#include "wizard/WizardComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A derived wizard like the update wizard: it records its hooks and replaces
// the frame's resize handling with one that does nothing.
class RecordingWizard : public WizardComponent
{
public:
    // Each hook only appends its name, so a test can check both which hook ran and how many times.
    void nextClicked() override { hooks.push_back ("next"); }
    void backClicked() override { hooks.push_back ("back"); }
    void doneClicked() override { hooks.push_back ("done"); }
    void startOverClicked() override { hooks.push_back ("startOver"); }
    // The empty override keeps the children wherever the base class last placed them, which the
    // first layout test relies on.
    void resized() override {}

    std::vector<std::string> hooks;
};

// Lets a table of buttons be looped over while failure messages still name the button.
struct NamedButton
{
    const char* name;
    std::function<juce::Button&(WizardComponent&)> get;
};

const NamedButton doneButton{"Done", [] (WizardComponent& w) -> juce::Button& { return w.getDoneButton(); }};
const NamedButton nextButton{"Next", [] (WizardComponent& w) -> juce::Button& { return w.getNextButton(); }};
const NamedButton backButton{"Back", [] (WizardComponent& w) -> juce::Button& { return w.getBackButton(); }};
const NamedButton startOverButton{
    "StartOver", [] (WizardComponent& w) -> juce::Button& { return w.getStartOverButton(); }};

// Runs the message loop until done() holds or two seconds have passed.
bool dispatchUntil (const std::function<bool()>& done)
{
    // The frame's own hooks may arrive through posted messages, so tests pump the loop in 10 ms
    // slices and give up after the 2000 ms budget.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    while (!done() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    // Checked once more so a condition that became true during the last slice still counts.
    return done();
}

// Expected bounds of one child at the construction size and after a resize to 500x350; at 400x300
// the page area runs from y 62 to 262, 200 rows, and the buttons sit at y 270, 30 above the
// bottom.
struct LayoutCase
{
    const char* child;
    std::function<juce::Rectangle<int> (WizardComponent&)> boundsOf;
    juce::Rectangle<int> at400x300;
    juce::Rectangle<int> at500x350;
};

// Buttons keep their offset from the right edge: Done at 293 grows to 393 when the width grows by
// 100, Back sits 104 further left (88 width plus a 16 gap), and Caption and Description widen by
// the same 100.
const LayoutCase layoutCases[] = {
    {"Done",
     [] (WizardComponent& w) { return w.getDoneButton().getBounds(); },
     {293, 270, 88, 24},
     {393, 320, 88, 24}},
    {"Next",
     [] (WizardComponent& w) { return w.getNextButton().getBounds(); },
     {293, 270, 88, 24},
     {393, 320, 88, 24}},
    {"Back",
     [] (WizardComponent& w) { return w.getBackButton().getBounds(); },
     {189, 270, 88, 24},
     {289, 320, 88, 24}},
    {"Page",
     [] (WizardComponent& w) { return w.getPageHolder().getBounds(); },
     {0, 62, 400, 200},
     {0, 62, 500, 250}},
    {"Caption",
     [] (WizardComponent& w) { return w.getCaptionLabel().getBounds(); },
     {16, 4, 381, 32},
     {16, 4, 481, 32}},
    {"Description",
     [] (WizardComponent& w) { return w.getDescriptionLabel().getBounds(); },
     {16, 36, 381, 20},
     {16, 36, 481, 20}},
    {"StartOver",
     [] (WizardComponent& w) { return w.getStartOverButton().getBounds(); },
     {16, 270, 104, 24},
     {116, 320, 104, 24}},
};

TEST (WizardComponentLayoutTest, ConstructorLaysOutForFourHundredByThreeHundredEvenInADerivedWizard)
{
    RecordingWizard wizard;
    // The constructor gives the frame its 400x300 size, which every at400x300 entry assumes.
    ASSERT_EQ (wizard.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));

    // RecordingWizard::resized does nothing, so these placements must come from the base class
    // during construction.
    for (const auto& c : layoutCases)
        EXPECT_EQ (c.boundsOf (wizard), c.at400x300) << c.child;

    // The derived wizard's own resize handling is the one used afterwards.
    wizard.setSize (500, 350);

    // Still the 400x300 layout: the derived empty resized replaced the frame's, so nothing moved.
    for (const auto& c : layoutCases)
        EXPECT_EQ (c.boundsOf (wizard), c.at400x300) << c.child;
}

TEST (WizardComponentLayoutTest, FrameFollowsItsSizeWhenResized)
{
    WizardComponent wizard;
    wizard.setSize (500, 350);

    // The plain frame keeps its own resized, so every child takes its 500x350 bounds.
    for (const auto& c : layoutCases)
        EXPECT_EQ (c.boundsOf (wizard), c.at500x350) << c.child;
}

TEST (WizardComponentLayoutTest, ShownPageFillsThePageAreaBetweenFrameBackground)
{
    WizardComponent wizard;
    WizardPage page ("Caption", "Description");
    wizard.showPage (&page);

    const auto image = wizard.createComponentSnapshot (wizard.getLocalBounds());
    const auto white = 0xFFFFFFFFu;
    const auto frameGrey = 0xFF6D6D6Du;

    // Rows 62 and 261 are the first and last of the 200-row page area, so the page paints white
    // there while rows 61 and 262 show the frame's background.
    EXPECT_EQ (image.getPixelAt (0, 62).getARGB(), white);
    EXPECT_EQ (image.getPixelAt (399, 261).getARGB(), white);
    EXPECT_EQ (image.getPixelAt (0, 61).getARGB(), frameGrey);
    EXPECT_EQ (image.getPixelAt (399, 262).getARGB(), frameGrey);
}

TEST (WizardComponentStateTest, AfterConstructionOnlyStartOverIsHiddenAndEverythingIsEnabled)
{
    WizardComponent wizard;

    EXPECT_EQ (wizard.getCurrentPage(), nullptr);

    // Start over is left out here because it is the one button hidden after construction.
    for (const auto& child : {doneButton, nextButton, backButton})
        EXPECT_TRUE (child.get (wizard).isVisible()) << child.name;

    EXPECT_FALSE (wizard.getStartOverButton().isVisible());

    // Start over is included: hidden and disabled are separate states, and it starts enabled.
    for (const auto& child : {doneButton, nextButton, backButton, startOverButton})
        EXPECT_TRUE (child.get (wizard).isEnabled()) << child.name;

    EXPECT_FALSE (wizard.getCaptionLabel().isEditable());
    EXPECT_FALSE (wizard.getDescriptionLabel().isEditable());
}

TEST (WizardComponentStateTest, KeyboardFocusStartsAtBackAndThenMovesToNext)
{
    WizardComponent wizard;
    juce::KeyboardFocusTraverser traverser;

    // With no page shown, Back is the first focusable child and Next follows it.
    EXPECT_EQ (traverser.getDefaultComponent (&wizard), &wizard.getBackButton());
    EXPECT_EQ (traverser.getNextComponent (&wizard.getBackButton()), &wizard.getNextButton());
}

// Every combination of flags must touch exactly the buttons it names.
TEST (WizardComponentStateTest, ButtonFlagsSelectExactlyTheirButtons)
{
    struct FlaggedButton
    {
        int flag;
        NamedButton child;
    };

    const FlaggedButton buttons[] = {
        {WizardComponent::nextButtonFlag, nextButton},
        {WizardComponent::backButtonFlag, backButton},
        {WizardComponent::doneButtonFlag, doneButton},
        {WizardComponent::startOverButtonFlag, startOverButton},
    };

    // Every flag value from 0 to allButtonFlags is tried on a fresh frame, so nothing carries over
    // between values.
    for (int flags = 0; flags <= WizardComponent::allButtonFlags; ++flags)
    {
        WizardComponent wizard;
        // Start over starts hidden, so all buttons are shown first to give every flag a visible
        // button to hide.
        wizard.setButtonsVisible (WizardComponent::allButtonFlags, true);

        wizard.setButtonsVisible (flags, false);
        wizard.setButtonsEnabled (flags, false);

        for (const auto& b : buttons)
        {
            const bool named = (flags & b.flag) != 0;
            EXPECT_EQ (b.child.get (wizard).isVisible(), !named) << "flags " << flags << ", " << b.child.name;
            EXPECT_EQ (b.child.get (wizard).isEnabled(), !named) << "flags " << flags << ", " << b.child.name;
        }

        // Turning the same flags back on must restore every button, including ones the flags did
        // not touch.
        wizard.setButtonsVisible (flags, true);
        wizard.setButtonsEnabled (flags, true);

        for (const auto& b : buttons)
        {
            EXPECT_TRUE (b.child.get (wizard).isVisible()) << "flags " << flags << ", " << b.child.name;
            EXPECT_TRUE (b.child.get (wizard).isEnabled()) << "flags " << flags << ", " << b.child.name;
        }
    }
}

// Done and Next share the same bounds, so hit-testing the centre of Next shows which of the pair
// is on top.
TEST (WizardComponentStateTest, DoneIsRevealedExactlyWhileNextIsHidden)
{
    for (const bool doneEnabled : {true, false})
    {
        WizardComponent wizard;
        // getComponentAt finds nothing inside a component that is not itself visible.
        wizard.setVisible (true);
        // Run with Done enabled and disabled to show that only Next's visibility decides what is
        // found.
        wizard.setButtonsEnabled (WizardComponent::doneButtonFlag, doneEnabled);
        const auto centre = wizard.getNextButton().getBounds().getCentre();

        EXPECT_EQ (wizard.getComponentAt (centre), &wizard.getNextButton()) << "done enabled " << doneEnabled;

        wizard.setButtonsVisible (WizardComponent::nextButtonFlag, false);
        EXPECT_EQ (wizard.getComponentAt (centre), &wizard.getDoneButton()) << "done enabled " << doneEnabled;

        wizard.setButtonsVisible (WizardComponent::nextButtonFlag, true);
        EXPECT_EQ (wizard.getComponentAt (centre), &wizard.getNextButton()) << "done enabled " << doneEnabled;
    }
}

TEST (WizardComponentClickTest, EachButtonCallsItsOwnHook)
{
    const struct
    {
        NamedButton child;
        const char* hook;
    } cases[] = {
        {nextButton, "next"},
        {backButton, "back"},
        {doneButton, "done"},
        {startOverButton, "startOver"},
    };

    for (const auto& c : cases)
    {
        RecordingWizard wizard;
        // Start over is hidden after construction, so all buttons are shown to click each one as a
        // user could.
        wizard.setButtonsVisible (WizardComponent::allButtonFlags, true);

        c.child.get (wizard).triggerClick();

        // Button::triggerClick delivers the click through a posted message, so the hook only runs
        // once the loop is pumped.
        ASSERT_TRUE (dispatchUntil ([&wizard] { return !wizard.hooks.empty(); })) << c.child.name;
        // Exactly one entry proves the click reached its own hook and no other.
        EXPECT_EQ (wizard.hooks, std::vector<std::string>{c.hook}) << c.child.name;
    }
}

TEST (WizardComponentClickTest, ClicksOnOtherButtonsAreIgnored)
{
    RecordingWizard wizard;
    juce::TextButton stranger;
    stranger.setButtonText ("Next >");

    // A foreign button with Next's text, and a null pointer, must match no hook, so the frame
    // tells its buttons apart by identity rather than by text.
    wizard.buttonClicked (&stranger);
    wizard.buttonClicked (nullptr);

    EXPECT_TRUE (wizard.hooks.empty());
}

TEST (WizardComponentClickTest, FrameHooksDoNothing)
{
    WizardComponent wizard;
    WizardPage page ("Caption", "Description");
    wizard.showPage (&page);

    for (const auto& child : {doneButton, nextButton, backButton, startOverButton})
        wizard.buttonClicked (&child.get (wizard));

    // The base class hooks leave the shown page and its texts as they were.
    EXPECT_EQ (wizard.getCurrentPage(), &page);
    EXPECT_EQ (wizard.getCaptionLabel().getText(), "Caption");
}

class WizardComponentPageTest : public ::testing::Test
{
protected:
    void expectLabels (const juce::String& caption, const juce::String& description)
    {
        EXPECT_EQ (wizard.getCaptionLabel().getText(), caption);
        EXPECT_EQ (wizard.getDescriptionLabel().getText(), description);
    }

    WizardPage first{"First caption", "First description"};
    WizardPage second{"Second caption", "Second description"};
    // Declared after the pages, so the frame is destroyed before them.
    WizardComponent wizard;
};

TEST_F (WizardComponentPageTest, ShowPageSizesThePageToThePageAreaAndShowsItsTexts)
{
    wizard.showPage (&first);

    EXPECT_EQ (wizard.getCurrentPage(), &first);
    EXPECT_EQ (first.getParentComponent(), &wizard.getPageHolder());
    // The page takes the whole page area, the same 400x200 that layoutCases give the page holder.
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_TRUE (first.isVisible());
    expectLabels ("First caption", "First description");
}

TEST_F (WizardComponentPageTest, ShowingAnotherPageHidesTheFirstAndStopsListeningToIt)
{
    wizard.showPage (&first);
    wizard.showPage (&second);

    EXPECT_EQ (wizard.getCurrentPage(), &second);
    // One child left means the old page was removed from the holder, not only hidden.
    EXPECT_EQ (wizard.getPageHolder().getNumChildComponents(), 1);
    EXPECT_EQ (first.getParentComponent(), nullptr);
    EXPECT_FALSE (first.isVisible());
    expectLabels ("Second caption", "Second description");

    // The labels copy from the page on screen, so give it texts of its own
    // that only a wrong refresh would bring to the labels.
    second.setCaption ("Unannounced caption");
    // A message from the page no longer shown must be ignored, or the labels would pick up
    // "Unannounced caption" from the page on screen.
    first.setCaption ("Stale caption");
    first.sendSynchronousChangeMessage();
    expectLabels ("Second caption", "Second description");
}

TEST_F (WizardComponentPageTest, ShowingThePageOnScreenAgainKeepsItShownAndListenedTo)
{
    wizard.showPage (&first);
    wizard.showPage (&first);

    EXPECT_EQ (wizard.getCurrentPage(), &first);
    EXPECT_TRUE (first.isVisible());

    first.setCaption ("Updated caption");
    first.setDescription ("Updated description");
    first.sendSynchronousChangeMessage();
    expectLabels ("Updated caption", "Updated description");
}

TEST_F (WizardComponentPageTest, ChangeMessagesCopyTheTextsOfThePageOnScreen)
{
    wizard.showPage (&first);

    // Setting a text alone does not reach the labels; they refresh only on a change message.
    first.setDescription ("Scanning...");
    expectLabels ("First caption", "First description");

    // ChangeBroadcaster::sendSynchronousChangeMessage calls listeners before returning, so the
    // labels can be checked straight after.
    first.sendSynchronousChangeMessage();
    expectLabels ("First caption", "Scanning...");
}

TEST_F (WizardComponentPageTest, ChangeMessagesFromAPageNotOnScreenLeaveTheLabelsAlone)
{
    wizard.showPage (&first);
    first.setCaption ("Unannounced caption");

    // Even a page that has the frame as its listener must be on screen to
    // change the labels.
    second.addChangeListener (&wizard);
    second.sendSynchronousChangeMessage();
    // Removed again so that the page does not keep the frame as a listener after the frame is
    // destroyed at the end of the test.
    second.removeChangeListener (&wizard);

    expectLabels ("First caption", "First description");
}

TEST_F (WizardComponentPageTest, ReturningToAPageListensToItAgain)
{
    wizard.showPage (&first);
    wizard.showPage (&second);
    // Showing first, then second, then first again must start listening to it a second time.
    wizard.showPage (&first);

    EXPECT_TRUE (first.isVisible());
    EXPECT_FALSE (second.isVisible());

    first.setCaption ("Back again");
    first.sendSynchronousChangeMessage();
    EXPECT_EQ (wizard.getCaptionLabel().getText(), "Back again");
}

TEST (WizardComponentLifetimeTest, APageThatOutlivesTheFrameNoLongerBroadcastsToIt)
{
    WizardPage earlier ("Earlier", "Shown first");
    WizardPage page ("Caption", "Description");

    {
        WizardComponent wizard;
        wizard.showPage (&earlier);
        wizard.showPage (&page);
    }

    // Destroying the frame takes the current page out of its holder.
    EXPECT_EQ (page.getParentComponent(), nullptr);

    // Reaching the destroyed frame here would be a use after free, which the
    // address-sanitizer build reports.
    earlier.sendSynchronousChangeMessage();
    page.sendSynchronousChangeMessage();
}

TEST (WizardComponentLifetimeTest, PagesDeletedBeforeTheFrameLeaveNoCurrentPage)
{
    WizardComponent wizard;
    auto page = std::make_unique<WizardPage> ("Caption", "Description");
    wizard.showPage (page.get());

    // Deleting a shown page must clear the frame's current page and empty the holder.
    page.reset();

    EXPECT_EQ (wizard.getCurrentPage(), nullptr);
    EXPECT_EQ (wizard.getPageHolder().getNumChildComponents(), 0);
}

// The frame on screen with a page of two focusable controls, as a keyboard
// user meets it: the window has the focus.
class WizardComponentKeyboardTest : public ::testing::Test
{
protected:
    // Builds a page with a text button and a toggle button, and a second page with one button,
    // then shows the first page on a desktop window.
    WizardComponentKeyboardTest()
    {
        for (auto* control : std::initializer_list<juce::Button*>{&pageButton, &pageTick})
        {
            // focusOrder reports titles, so each page control is titled with its button text.
            control->setTitle (control->getButtonText());
            page.addAndMakeVisible (control);
        }

        page.setSize (400, 200);
        pageButton.setBounds (10, 10, 100, 24);
        pageTick.setBounds (10, 50, 100, 24);
        otherPage.addAndMakeVisible (otherPageButton);
        otherPageButton.setBounds (10, 10, 100, 24);

        wizard.showPage (&page);
        // A desktop peer is what gives the frame real keyboard focus and key presses.
        wizard.addToDesktop (0);
        wizard.setVisible (true);
    }

    // Taken off the desktop while every member still exists.
    ~WizardComponentKeyboardTest() override { wizard.removeFromDesktop(); }

    std::vector<juce::String> focusOrder()
    {
        std::vector<juce::String> names;

        // Uses the frame's own traverser, whose order differs from JUCE's default.
        for (auto* control : wizard.createKeyboardFocusTraverser()->getAllComponents (&wizard))
            names.push_back (control->getTitle());

        return names;
    }

    // Focuses control through the window, as a click or Tab would.
    bool focus (juce::Component& control)
    {
        // The window must hold the system focus before a child can take keyboard focus, so the
        // test waits for the peer first.
        wizard.getPeer()->grabFocus();
        dispatchUntil ([this] { return wizard.getPeer()->isFocused(); });
        control.grabKeyboardFocus();
        // false asks whether the control itself, not one of its children, has the focus.
        return control.hasKeyboardFocus (false);
    }

    WizardPage page{"Page", "With controls"};
    WizardPage otherPage{"Other page", "With one control"};
    juce::TextButton pageButton{"Page button"};
    juce::ToggleButton pageTick{"Page tick"};
    juce::TextButton otherPageButton{"Other page button"};
    RecordingWizard wizard;
};

// JUCE's own order puts the buttons with an explicit order first, and the
// window's title bar buttons among them; the frame's order is the page's
// controls, then the buttons left to right, and only the button on top of
// the "Next >"/"Done" pair.
TEST_F (WizardComponentKeyboardTest, TabRunsThroughThePageThenTheButtonsThatCanBeSeenAndUsed)
{
    const struct
    {
        const char* state;
        std::function<void (RecordingWizard&, juce::ToggleButton&)> setUp;
        std::vector<juce::String> order;
    } cases[] = {
        {"every button usable, start over hidden",
         [] (RecordingWizard&, juce::ToggleButton&) {},
         {"Page button", "Page tick", "< Back", "Next >"}},
        {"back disabled",
         [] (RecordingWizard& w, juce::ToggleButton&)
         { w.setButtonsEnabled (WizardComponent::backButtonFlag, false); },
         {"Page button", "Page tick", "Next >"}},
        {"results: next hidden, start over shown",
         [] (RecordingWizard& w, juce::ToggleButton&)
         {
             w.setButtonsVisible (WizardComponent::nextButtonFlag, false);
             w.setButtonsVisible (WizardComponent::startOverButtonFlag, true);
         },
         {"Page button", "Page tick", "<< Start Over", "< Back", "Done"}},
        {"a disabled page control",
         [] (RecordingWizard&, juce::ToggleButton& tick) { tick.setEnabled (false); },
         {"Page button", "< Back", "Next >"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        // All cases share one fixture, so every case resets the buttons and the tick to the
        // starting state before applying its own setup.
        wizard.setButtonsEnabled (WizardComponent::allButtonFlags, true);
        wizard.setButtonsVisible (WizardComponent::allButtonFlags, true);
        wizard.setButtonsVisible (WizardComponent::startOverButtonFlag, false);
        pageTick.setEnabled (true);
        c.setUp (wizard, pageTick);

        EXPECT_EQ (focusOrder(), c.order);

        // Tab follows the same order and wraps from the last to the first.
        ASSERT_TRUE (focus (pageButton));
        for (size_t step = 1; step <= c.order.size(); ++step)
        {
            wizard.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            ASSERT_NE (focused, nullptr);
            // step % size makes the last Tab wrap: with four entries, step 4 expects entry 0,
            // "Page button".
            EXPECT_EQ (focused->getTitle(), c.order[step % c.order.size()]);
        }
    }
}

TEST_F (WizardComponentKeyboardTest, ReturnPressesTheButtonOnTopWhenUsableAndEscapeCallsItsHook)
{
    struct EscapeRecorder : RecordingWizard
    {
        void escapeKeyPressed() override { hooks.push_back ("escape"); }
    };

    const struct
    {
        const char* state;
        bool nextVisible;
        bool buttonEnabled;
        int key;
        std::vector<std::string> hooks;
        bool used;
    } cases[] = {
        {"Return, next usable", true, true, juce::KeyPress::returnKey, {"next"}, true},
        {"Return, next disabled", true, false, juce::KeyPress::returnKey, {}, false},
        {"Return, next hidden: done", false, true, juce::KeyPress::returnKey, {"done"}, true},
        {"Return, done disabled", false, false, juce::KeyPress::returnKey, {}, false},
        {"Escape, whatever the buttons", true, false, juce::KeyPress::escapeKey, {"escape"}, true},
        {"another key", true, true, 'a', {}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        EscapeRecorder frame;
        frame.setButtonsVisible (WizardComponent::nextButtonFlag, c.nextVisible);
        // Next and Done take the same enabled state, so whichever one is on top has the state the
        // case names.
        frame.setButtonsEnabled (WizardComponent::nextButtonFlag | WizardComponent::doneButtonFlag,
                                 c.buttonEnabled);
        frame.addToDesktop (0);
        frame.setVisible (true);

        // keyPressed returns whether the key was used, which must be false when the button on top
        // is disabled or the key is not handled.
        EXPECT_EQ (frame.keyPressed (juce::KeyPress (c.key)), c.used);
        // Waits for as many hooks as expected; for cases expecting none this returns at once.
        dispatchUntil ([&] { return frame.hooks.size() >= c.hooks.size(); });
        // A further 20 ms of dispatch catches any hook that arrives late or that should never have
        // run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (frame.hooks, c.hooks);
    }
}

TEST_F (WizardComponentKeyboardTest, FocusOnTheOldPageMovesToTheNewPagesFirstControlAndFocusOnAButtonStays)
{
    ASSERT_TRUE (focus (pageTick));
    // Focus on a control of the old page moves to the first control of the new one.
    wizard.showPage (&otherPage);
    EXPECT_TRUE (otherPageButton.hasKeyboardFocus (false));

    ASSERT_TRUE (focus (wizard.getNextButton()));
    wizard.showPage (&page);
    // Focus on a frame button is left where it is when the page changes.
    EXPECT_TRUE (wizard.getNextButton().hasKeyboardFocus (false));
}
} // namespace
