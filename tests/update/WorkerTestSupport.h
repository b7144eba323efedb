#pragma once

#include "catalogue/RevisionInfo.h"
#include "device/TargetDevice.h"
#include "reporting/ProgressReporter.h"
#include "reporting/StatusReporter.h"
#include "update/PageWorkerThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Running workers as the wizard does: on the message thread, behind a page in
// its modal loop.
namespace WorkerTestSupport
{
// A safety net for waits, not a speed limit.
constexpr int patienceMs = 20000;

// A revision whose image is at url, with the given checks of the image.
inline RevisionInfo revisionAt (const juce::String& url, const juce::String& imageSha256 = {},
                                std::optional<juce::int64> imageSize = std::nullopt)
{
    RevisionInfo revision;
    revision.version = "1.30";
    revision.imageUrl = url;
    revision.imageSha256 = imageSha256;
    revision.imageSize = imageSize;
    return revision;
}

// The value a modal loop ends with when nothing else ended it in patienceMs.
constexpr int modalLoopTimedOut = -1000;

// Dispatches messages until condition() holds; false if it never did.
inline bool pumpMessagesUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)patienceMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

// Records what a worker reports, from any thread.
class RecordingReporter : public StatusReporter, public ProgressReporter
{
public:
    // Called on the reporting thread after each text has been recorded; set it
    // before the worker starts.
    std::function<void (const juce::String&)> onStatus;

    void setStatus (const juce::String& text) override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            texts.add (text);
        }

        if (onStatus)
            onStatus (text);
    }

    void setProgress (double value) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        progressValues.push_back (value);
    }

    juce::StringArray getTexts() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return texts;
    }

    std::vector<double> getProgressValues() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return progressValues;
    }

    int countTextsStartingWith (const juce::String& prefix) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        int count = 0;

        for (const auto& text : texts)
            if (text.startsWith (prefix))
                ++count;

        return count;
    }

private:
    mutable std::mutex mutex;
    juce::StringArray texts;
    std::vector<double> progressValues;
};

// A page as the wizard shows one: on the desktop, so that its modal loop runs
// as it does on screen.
class ShownPage : public juce::Component
{
public:
    ShownPage()
    {
        setSize (400, 200);
        addToDesktop (0);
        setVisible (true);
    }

    ~ShownPage() override { removeFromDesktop(); }

    // Ends the modal state with 0, as the Cancel button does; callable from
    // any thread, the request is posted.
    void postCancel() const
    {
        juce::MessageManager::callAsync (
            [target = safeThis]
            {
                if (auto* page = target.getComponent())
                    page->exitModalState (0);
            });
    }

private:
    // Made on the message thread, so that other threads only copy it.
    const juce::Component::SafePointer<juce::Component> safeThis{this};
};

// Presses Cancel on page once, as soon as a download has reported its first
// chunk; page must outlive the worker that reports to reporter.
inline void cancelAfterFirstChunk (RecordingReporter& reporter, const ShownPage& page)
{
    reporter.onStatus =
        [&page, cancelled = std::make_shared<std::atomic<bool>> (false)] (const juce::String& text)
    {
        if (text.startsWith ("Downloaded") && !cancelled->exchange (true))
            page.postCancel();
    };
}

// Ends a page's modal loop with modalLoopTimedOut when it still runs after
// patienceMs, so that a worker that never ends it fails the test instead of
// hanging it.
class ModalLoopGuard : private juce::Timer
{
public:
    explicit ModalLoopGuard (juce::Component& pageToGuard)
        : page (&pageToGuard)
    {
        startTimer (patienceMs);
    }

    ~ModalLoopGuard() override { stopTimer(); }

private:
    void timerCallback() override
    {
        stopTimer();

        if (auto* component = page.getComponent())
            if (component->isCurrentlyModal (false))
                component->exitModalState (modalLoopTimedOut);
    }

    juce::Component::SafePointer<juce::Component> page;
};

// What the wizard does: starts the worker and runs the page modally at once.
// Returns the value that ended the modal loop.
inline int startAndRunModally (PageWorkerThread& worker, juce::Component& page)
{
    const ModalLoopGuard guard (page);
    worker.startThread();
    return page.runModalLoop();
}

// A device whose update does what the test says, on the update thread.
class ScriptedDevice : public TargetDevice
{
public:
    using Behaviour = std::function<void (juce::InputStream& image, StatusReporter*, ProgressReporter*)>;

    explicit ScriptedDevice (Behaviour updateBehaviour)
        : TargetDevice (ProductInfo{})
        , behaviour (std::move (updateBehaviour))
    {
    }

    juce::String getFirmwareVersion() const override { return "1.00"; }
    int compareVersions (const juce::String&, const juce::String&) const override { return 0; }
    juce::String getDeviceName() const override { return "Scripted Device"; }
    bool isWaitingForUpdate() const override { return false; }

    void updateFirmware (juce::InputStream& image, StatusReporter* status,
                         ProgressReporter* progress) override
    {
        behaviour (image, status, progress);
    }

private:
    Behaviour behaviour;
};

// The first juce::Label among parent's descendants, depth first.
inline juce::Label* findLabel (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

        if (auto* found = findLabel (*child))
            return found;
    }

    return nullptr;
}

// The button among parent's descendants that shows text.
inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == text)
                return button;

        if (auto* found = findButton (*child, text))
            return found;
    }

    return nullptr;
}
} // namespace WorkerTestSupport
