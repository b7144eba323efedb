/*
 * Drives the wizard pages through their child components, as a user would, with the
 * PageTestSupport helpers. Each test finds a page's combo box, toggle, button or text editor. It
 * changes that control, then flushes the message loop so posted change notices arrive. It then
 * checks the page's getters, the text the control shows, and how many change messages a
 * ChangeCounter saw. Pages whose behaviour needs a desktop peer, such as modal state, scroll bars
 * and key handling, are shown with OnDesktop for the length of the test.
 */
#include "PageTestSupport.h"

#include "pages/ConfirmPage.h"
#include "pages/DownloadImagePage.h"
#include "pages/PreUpdateInstructionsPage.h"
#include "pages/ReleaseNotesLink.h"
#include "pages/ResultsPage.h"
#include "pages/ScanPage.h"
#include "pages/SelectDevicePage.h"
#include "pages/SelectUpdatePage.h"
#include "pages/SelectVersionFilterPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace PageTestSupport;

namespace
{
// ---------------------------------------------------------------------------
// The device list: what the box shows, what is chosen, and the change message
// that makes the wizard re-check Next.

struct DeviceListCase
{
    const char* name;
    juce::StringArray earlierDevices;
    int earlierChoice; // chosen by the user after the earlier fill; -1 for none
    juce::StringArray devices;
    int choice; // chosen by the user after the fill; -1 for none
    // Index getSelectedIndex must report after the second fill; -1 for none.
    int expectedIndex;
    // Compared through shownText, so for no selection this is the page's nothing-selected text.
    juce::String expectedShownText;
    // Whether the second fill and choice produce at least one change message.
    bool expectChangeMessage;
};

class SelectDevicePageTest : public ::testing::TestWithParam<DeviceListCase>
{
};

TEST_P (SelectDevicePageTest, ShowsAndReportsTheChoice)
{
    const auto& testCase = GetParam();
    SelectDevicePage page;
    auto* box = findDescendant<juce::ComboBox> (page);
    ASSERT_NE (box, nullptr);

    page.setDevices (testCase.earlierDevices);
    if (testCase.earlierChoice >= 0)
        box->setSelectedItemIndex (testCase.earlierChoice);
    flushMessages();

    // Attached after the earlier fill has been flushed, so it counts only messages caused by the
    // second fill and choice.
    ChangeCounter changes (page);
    page.setDevices (testCase.devices);
    if (testCase.choice >= 0)
        box->setSelectedItemIndex (testCase.choice);
    flushMessages();

    EXPECT_EQ (page.getSelectedIndex(), testCase.expectedIndex);
    EXPECT_EQ (shownText (*box), testCase.expectedShownText);
    EXPECT_EQ (changes.count > 0, testCase.expectChangeMessage);
    // The device box must only offer choices, never accept typed text.
    EXPECT_FALSE (box->isTextEditable());
}

// A single device is chosen without the user, but two or more wait for a choice. A refill drops an
// earlier choice. Emptying the list after the automatic choice still sends a change, as the
// selection goes from 0 to none. An empty name still takes a position, so index 1 is "B".
const DeviceListCase deviceListCases[] = {
    {"NoDevices", {}, -1, {}, -1, -1, "(no choices)", false},
    {"OneDeviceIsChosenByItself",
     {},
     -1,
     {"Quenby Q5 (at version 1.0)"},
     -1,
     0,
     "Quenby Q5 (at version 1.0)",
     true},
    {"TwoDevicesWaitForAChoice", {}, -1, {"A", "B"}, -1, -1, "(select)", false},
    {"UserChoosesTheSecond", {}, -1, {"A", "B"}, 1, 1, "B", true},
    {"RefillDropsTheEarlierChoice", {"A", "B"}, 1, {"C", "D"}, -1, -1, "(select)", true},
    {"RefillWithOneDeviceChoosesIt", {"A", "B"}, 0, {"C"}, -1, 0, "C", true},
    {"EmptyRefillAfterAnAutomaticChoice", {"A"}, -1, {}, -1, -1, "(no choices)", true},
    {"EmptyNameKeepsThePositions", {}, -1, {"", "B"}, 1, 1, "B", true},
};

// Names each instance after its case; gtest accepts only letters, digits and underscores here,
// hence the run-together names.
INSTANTIATE_TEST_SUITE_P (Cases, SelectDevicePageTest, ::testing::ValuesIn (deviceListCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------
// The version list and its release-notes link.

class SelectUpdatePageTest : public ::testing::Test
{
protected:
    // The fourth field is the release-notes address the link shows; an empty one means the
    // revision has no notes.
    SelectUpdatePageTest()
    {
        withNotes = {"2.1", "2024-03-01", "http://example.com/q5-2.1.bin", "http://example.com/notes-2.1",
                     ""};
        withoutNotes = {"2.0", "2023-11-15", "http://example.com/q5-2.0.bin", "", ""};
        otherWithNotes = {"1.9", "2023-05-02", "http://example.com/q5-1.9.bin",
                          "http://example.com/notes-1.9", ""};

        // Looked up once, without checks; each test asserts they were found before use.
        box = findDescendant<juce::ComboBox> (page);
        link = findDescendant<ReleaseNotesLink> (page);
    }

    // Declared before page, so they are destroyed after it; the page keeps pointers to them, as
    // getSelectedRevision returning &withoutNotes shows.
    RevisionInfo withNotes, withoutNotes, otherWithNotes;
    SelectUpdatePage page;
    juce::ComboBox* box = nullptr;
    ReleaseNotesLink* link = nullptr;
};

TEST_F (SelectUpdatePageTest, ListsVersionAndDateAndMapsTheChoiceToItsRevision)
{
    ASSERT_NE (box, nullptr);
    page.setRevisions ({&withNotes, &withoutNotes});

    ASSERT_EQ (box->getNumItems(), 2);
    EXPECT_EQ (box->getItemText (0), "2.1 (2024-03-01)");
    EXPECT_EQ (box->getItemText (1), "2.0 (2023-11-15)");
    EXPECT_EQ (page.getSelectedRevision(), nullptr);
    EXPECT_EQ (shownText (*box), "(select)");

    // No flush: getSelectedRevision must reflect the box's choice at once.
    box->setSelectedItemIndex (1);
    EXPECT_EQ (page.getSelectedRevision(), &withoutNotes);
}

TEST_F (SelectUpdatePageTest, EmptyListOffersNoChoice)
{
    ASSERT_NE (box, nullptr);
    page.setRevisions ({});
    flushMessages();

    EXPECT_EQ (shownText (*box), "(no choices)");
    EXPECT_EQ (page.getSelectedRevision(), nullptr);
}

struct ReleaseNotesCase
{
    const char* name;
    std::vector<int> revisions; // 0 with notes, 1 without, 2 other with notes
    int choice;                 // chosen by the user after the fill; -1 for none
    juce::String expectedUrl;   // empty: the link is hidden
};

class ReleaseNotesLinkTest : public SelectUpdatePageTest,
                             public ::testing::WithParamInterface<ReleaseNotesCase>
{
};

TEST_P (ReleaseNotesLinkTest, IsShownExactlyForAChosenRevisionWithNotes)
{
    const auto& testCase = GetParam();
    ASSERT_NE (box, nullptr);
    ASSERT_NE (link, nullptr);

    // Every case starts from a page whose link is on show.
    page.setRevisions ({&withNotes});
    // A single revision is chosen by itself, which is what puts the link on show.
    flushMessages();
    ASSERT_TRUE (link->isVisible());

    const RevisionInfo* const all[] = {&withNotes, &withoutNotes, &otherWithNotes};
    VersionList revisions;
    for (const int index : testCase.revisions)
        revisions.push_back (all[index]);

    ChangeCounter changes (page);
    page.setRevisions (revisions);
    if (testCase.choice >= 0)
        box->setSelectedItemIndex (testCase.choice);
    flushMessages();

    // Each refill in these cases is expected to produce at least one change message.
    EXPECT_GT (changes.count, 0);
    EXPECT_EQ (link->isVisible(), testCase.expectedUrl.isNotEmpty());
    if (testCase.expectedUrl.isNotEmpty())
    {
        EXPECT_EQ (link->getNotesUrl(), testCase.expectedUrl);
    }
}

// The link follows the chosen revision, not the list: two revisions with notes but no choice leave
// it hidden, and a single revision is chosen by itself.
const ReleaseNotesCase releaseNotesCases[] = {
    {"OnlyRevisionWithNotes", {0}, -1, "http://example.com/notes-2.1"},
    {"OnlyRevisionWithoutNotes", {1}, -1, ""},
    {"ChosenRevisionWithNotes", {1, 2}, 1, "http://example.com/notes-1.9"},
    {"ChosenRevisionWithoutNotes", {0, 1}, 1, ""},
    {"NothingChosen", {0, 2}, -1, ""},
    {"EmptyList", {}, -1, ""},
};

INSTANTIATE_TEST_SUITE_P (Cases, ReleaseNotesLinkTest, ::testing::ValuesIn (releaseNotesCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (SelectUpdatePageTest, ChoosingAnotherRevisionMovesTheLink)
{
    ASSERT_NE (link, nullptr);
    // Index 0 is the revision without notes, so choosing it hides the link between the two choices
    // that show it.
    page.setRevisions ({&withoutNotes, &withNotes, &otherWithNotes});

    const std::pair<int, juce::String> steps[] = {
        {1, "http://example.com/notes-2.1"}, {0, ""}, {2, "http://example.com/notes-1.9"}};

    for (const auto& [choice, expectedUrl] : steps)
    {
        box->setSelectedItemIndex (choice);
        flushMessages();

        EXPECT_EQ (link->isVisible(), expectedUrl.isNotEmpty()) << "choice " << choice;
        if (expectedUrl.isNotEmpty())
        {
            EXPECT_EQ (link->getNotesUrl(), expectedUrl);
        }
    }
}

// ---------------------------------------------------------------------------
// The filter mode's radio toggles.

struct FilterClicksCase
{
    const char* name;
    std::vector<bool> clicks; // true: "only the latest newer", false: "all versions"
    bool expectOnlyLatestNewer;
};

class SelectVersionFilterPageTest : public ::testing::TestWithParam<FilterClicksCase>
{
};

// Every click is broadcast, even a click on the mode that is already on, and afterwards exactly
// one toggle is on.
TEST_P (SelectVersionFilterPageTest, KeepsExactlyOneModeOnAndBroadcastsEveryClick)
{
    const auto& testCase = GetParam();
    SelectVersionFilterPage page;
    auto* latestNewer =
        findButton<juce::ToggleButton> (page, "Only show the latest version newer than mine (recommended)");
    auto* allVersions = findButton<juce::ToggleButton> (page, "Show all available versions");
    ASSERT_NE (latestNewer, nullptr);
    ASSERT_NE (allVersions, nullptr);

    ChangeCounter changes (page);
    for (const bool onLatestNewer : testCase.clicks)
    {
        const int before = changes.count;
        click (onLatestNewer ? *latestNewer : *allVersions);
        EXPECT_GT (changes.count, before);
    }

    EXPECT_EQ (page.isOnlyLatestNewer(), testCase.expectOnlyLatestNewer);
    EXPECT_EQ (latestNewer->getToggleState(), testCase.expectOnlyLatestNewer);
    EXPECT_NE (allVersions->getToggleState(), testCase.expectOnlyLatestNewer);
}

// With no clicks the page starts in the "only the latest newer" mode.
const FilterClicksCase filterClicksCases[] = {
    {"StartsWithLatestNewer", {}, true},
    {"AllVersions", {false}, false},
    {"BackToLatestNewer", {false, true}, true},
    {"ClickingTheModeOnKeepsIt", {true}, true},
    {"ClickingAllVersionsTwiceKeepsIt", {false, false}, false},
};

INSTANTIATE_TEST_SUITE_P (Cases, SelectVersionFilterPageTest, ::testing::ValuesIn (filterClicksCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------
// The confirmation.

TEST (ConfirmPageTest, TickStaysUntilTheUserClearsItAndEveryClickIsBroadcast)
{
    ConfirmPage page;
    auto* tick =
        findButton<juce::ToggleButton> (page, "Yes, I realize my settings may be lost. I want to proceed.");
    ASSERT_NE (tick, nullptr);
    EXPECT_FALSE (page.isConfirmed());

    ChangeCounter changes (page);
    click (*tick);
    EXPECT_TRUE (page.isConfirmed());
    // Exactly one change message per click.
    EXPECT_EQ (changes.count, 1);

    // The wizard leaves the page and comes back with a new question.
    page.setVisible (false);
    // Leaving the page and giving it a new question must not clear the tick.
    page.setQuestion ("Are you sure you want to update the device: Strella S2 (at version 3.0) to firmware "
                      "version 3.1?");
    page.setVisible (true);
    flushMessages();
    EXPECT_TRUE (page.isConfirmed());

    click (*tick);
    EXPECT_FALSE (page.isConfirmed());
    EXPECT_EQ (changes.count, 2);
}

// ---------------------------------------------------------------------------
// Cancel on the two pages that offer it.

struct CancellablePageCase
{
    const char* name;
    // A factory, so each instance builds its own page.
    std::function<std::unique_ptr<WizardPage>()> makePage;
};

class CancelButtonTest : public ::testing::TestWithParam<CancellablePageCase>
{
};

TEST_P (CancelButtonTest, EndsTheModalStateWithZero)
{
    auto page = GetParam().makePage();
    OnDesktop shown (*page);
    auto* cancel = findButton (*page, "Cancel");
    ASSERT_NE (cancel, nullptr);

    // -1 means the modal callback has not run yet; it runs from the message loop, hence the pump
    // below.
    int modalResult = -1;
    page->enterModalState (false,
                           juce::ModalCallbackFunction::create ([&] (int result) { modalResult = result; }));
    ASSERT_TRUE (page->isCurrentlyModal());

    click (*cancel);

    EXPECT_TRUE (pumpMessagesUntil ([&] { return modalResult != -1; }));
    // Cancel must end the modal state with result 0.
    EXPECT_EQ (modalResult, 0);
    EXPECT_FALSE (page->isCurrentlyModal());
}

const CancellablePageCase cancellablePageCases[] = {
    {"ScanPage", [] { return std::make_unique<ScanPage>(); }},
    {"DownloadImagePage", [] { return std::make_unique<DownloadImagePage>(); }},
};

INSTANTIATE_TEST_SUITE_P (Pages, CancelButtonTest, ::testing::ValuesIn (cancellablePageCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------
// Read-only text: only the results page lets a long text scroll, and it lets
// the user select its text but not change it.

const juce::String longDetails =
    juce::String::repeatedString ("The device reported an error while writing. ", 12);

struct ReadOnlyTextCase
{
    const char* name;
    std::function<std::unique_ptr<WizardPage> (const juce::String&)> makePageWithText;
    // Whether the text editor's vertical scroll bar should show for the long text.
    bool expectScrolling;
};

class ReadOnlyTextTest : public ::testing::TestWithParam<ReadOnlyTextCase>
{
};

TEST_P (ReadOnlyTextTest, LongTextScrollsOnlyWhereTheUserMayNeedIt)
{
    auto page = GetParam().makePageWithText (longDetails);
    OnDesktop shown (*page);
    // Lets messages posted by showing and filling the page run before the scroll bar is checked.
    flushMessages();

    auto* textBox = findDescendant<juce::TextEditor> (*page);
    ASSERT_NE (textBox, nullptr);
    // JUCE's TextEditor scrolls through a Viewport among its own children.
    auto* viewport = findDescendant<juce::Viewport> (*textBox);
    ASSERT_NE (viewport, nullptr);

    EXPECT_EQ (viewport->getVerticalScrollBar().isVisible(), GetParam().expectScrolling);
    EXPECT_EQ (textBox->getText(), longDetails);
}

// Only the results page is expected to scroll; the question and instructions show the same long
// text without a scroll bar.
const ReadOnlyTextCase readOnlyTextCases[] = {
    {"ResultsPage",
     [] (const juce::String& text)
     {
         auto page = std::make_unique<ResultsPage>();
         page->setDetails (text);
         return std::unique_ptr<WizardPage> (std::move (page));
     },
     true},
    {"ConfirmPage",
     [] (const juce::String& text)
     {
         auto page = std::make_unique<ConfirmPage>();
         page->setQuestion (text);
         return std::unique_ptr<WizardPage> (std::move (page));
     },
     false},
    {"PreUpdateInstructionsPage",
     [] (const juce::String& text)
     {
         auto page = std::make_unique<PreUpdateInstructionsPage>();
         page->setInstructions (text);
         return std::unique_ptr<WizardPage> (std::move (page));
     },
     false},
};

INSTANTIATE_TEST_SUITE_P (Pages, ReadOnlyTextTest, ::testing::ValuesIn (readOnlyTextCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ResultsPageTest, DetailsCanBeSelectedAndCopiedButNotChanged)
{
    ResultsPage page;
    OnDesktop shown (page);
    page.setDetails (longDetails);
    auto* textBox = findDescendant<juce::TextEditor> (page);
    ASSERT_NE (textBox, nullptr);

    // Typing, backspace, paste, cut and return, sent straight to keyPressed, must each leave the
    // details unchanged.
    const juce::KeyPress edits[] = {juce::KeyPress ('x', {}, 'x'),
                                    juce::KeyPress (juce::KeyPress::backspaceKey),
                                    juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0),
                                    juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0),
                                    juce::KeyPress (juce::KeyPress::returnKey)};
    for (const auto& edit : edits)
        textBox->keyPressed (edit);
    EXPECT_EQ (page.getDetails(), longDetails);

    // Select-all and copy must still work on the read-only text.
    textBox->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (textBox->getHighlightedText(), longDetails);

    textBox->keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));
    // Copying replaces the system clipboard's content with the details.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), longDetails);
}
} // namespace
