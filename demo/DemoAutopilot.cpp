#include "demo/DemoAutopilot.h"

#include <iostream>

namespace
{
// Lets a page show what it is doing before the autopilot moves on; pages
// still on screen then are pictured again, the progress bar further along.
constexpr juce::uint32 settleMs = 400;
constexpr juce::uint32 programmingSettleMs = 1500;
constexpr juce::uint32 clickIntervalMs = 1000;

juce::String toFileNamePart (const juce::String& caption)
{
    auto name = caption.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ");
    return name.trim().replaceCharacter (' ', '-');
}
} // namespace

DemoAutopilot::DemoAutopilot (AppWindow& windowToWalk, const juce::File& pictureFolder)
    : window (windowToWalk)
    , wizard (windowToWalk.getWizard())
    , folder (pictureFolder)
{
    folder.createDirectory();
    for (auto* page : getPages())
    {
        page->addComponentListener (this);
        page->addChangeListener (this);
    }

    // The welcome page was put on screen before the autopilot was there.
    pictureIfNewShowing();
    startTimer (50);
}

DemoAutopilot::~DemoAutopilot()
{
    stopTimer();
    for (auto* page : getPages())
    {
        page->removeComponentListener (this);
        page->removeChangeListener (this);
    }
}

std::vector<WizardPage*> DemoAutopilot::getPages() const
{
    return {&wizard.getWelcomePage(),       &wizard.getScanPage(),
            &wizard.getSelectDevicePage(),  &wizard.getSelectVersionFilterPage(),
            &wizard.getSelectUpdatePage(),  &wizard.getConfirmPage(),
            &wizard.getDownloadImagePage(), &wizard.getPreUpdateInstructionsPage(),
            &wizard.getProgramDevicePage(), &wizard.getResultsPage()};
}

void DemoAutopilot::componentParentHierarchyChanged (juce::Component& page)
{
    if (page.getParentComponent() != nullptr)
        pictureIfNewShowing();
}

void DemoAutopilot::changeListenerCallback (juce::ChangeBroadcaster*)
{
    pictureIfNewShowing();
}

void DemoAutopilot::pictureIfNewShowing()
{
    juce::MessageManager::callAsync (
        [weakThis = juce::WeakReference<DemoAutopilot> (this)]
        {
            if (weakThis == nullptr || weakThis->finished)
                return;

            auto& self = *weakThis;
            const auto* page = self.wizard.getCurrentPage();
            const auto caption = self.wizard.getCaptionLabel().getText();
            if (page == self.pageOfShowing && caption == self.captionOfShowing)
                return;

            self.pageOfShowing = page;
            self.captionOfShowing = caption;
            self.pictureOfShowing = self.folder.getChildFile (
                juce::String (++self.showings).paddedLeft ('0', 2) + "-" + toFileNamePart (caption) + ".png");
            self.shownAt = juce::Time::getMillisecondCounter();
            self.retaken = false;
            self.savePicture (self.pictureOfShowing);
        });
}

void DemoAutopilot::timerCallback()
{
    auto* page = wizard.getCurrentPage();
    if (page == nullptr || finished || pictureOfShowing == juce::File())
        return;

    const auto waited = juce::Time::getMillisecondCounter() - shownAt;

    // A page just put on screen is pictured by a call still waiting in the
    // queue; until it has run, the times here are the previous page's, and
    // the walk could move on (or end) before the new page was pictured.
    const auto pictured = page == pageOfShowing && wizard.getCaptionLabel().getText() == captionOfShowing;
    if (!pictured && waited <= (juce::uint32)pageTimeoutMs)
        return;

    const auto settle = page == &wizard.getProgramDevicePage() ? programmingSettleMs : settleMs;
    if (waited < settle)
        return;

    if (!retaken)
    {
        savePicture (pictureOfShowing);
        retaken = true;
    }

    if (waited > (juce::uint32)pageTimeoutMs)
        finish (1, "the walk stalled on \"" + page->getCaption() + "\"");
    else
        moveOn (*page);
}

void DemoAutopilot::savePicture (const juce::File& file)
{
    const auto picture = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream (picture, out))
        finish (1, "cannot write " + file.getFullPathName());
}

void DemoAutopilot::moveOn (WizardPage& page)
{
    if (&page == &wizard.getResultsPage())
    {
        const auto succeeded = wizard.getLastResult() == UpdateResult::updateSucceeded;
        finish (succeeded ? 0 : 1, "the walk ended on \"" + page.getCaption() + "\"");
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastClickAt < clickIntervalMs)
        return;

    // Clicks are posted, so a page the click runs modally runs outside this
    // timer callback and the timer keeps ticking in its loop.
    if (&page == &wizard.getConfirmPage() && !wizard.getConfirmPage().isConfirmed())
    {
        for (auto* child : page.getChildren())
            if (auto* tick = dynamic_cast<juce::ToggleButton*> (child))
                tick->triggerClick();
        lastClickAt = now;
        return;
    }

    auto& next = wizard.getNextButton();
    if (next.isVisible() && next.isEnabled())
    {
        next.triggerClick();
        lastClickAt = now;
    }
}

void DemoAutopilot::finish (int exitStatus, const juce::String& message)
{
    if (finished)
        return;
    finished = true;
    stopTimer();

    (exitStatus == 0 ? std::cout : std::cerr)
        << message << "; pictures in " << folder.getFullPathName() << std::endl;
    juce::JUCEApplicationBase::getInstance()->setApplicationReturnValue (exitStatus);
    juce::JUCEApplicationBase::quit();
}
