#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// A label for status text that worker threads may set.
//
// A worker that reports status waits until the label shows its text, so the
// screen never lags behind the work. The message thread, however, may itself
// be waiting for that worker: after a Cancel the wizard signals the worker to
// exit and then waits for it to end. A plain blocking call onto the message
// thread would deadlock there until the wait gave up. This label's hand-over
// therefore never blocks on a message thread that cannot answer: the worker
// posts the text and waits for it in short slices, and stops waiting as soon
// as its juce::Thread is asked to exit or the label is destroyed.
class StatusLabel : public juce::Label
{
public:
    explicit StatusLabel (const juce::String& initialText);

    // Releases any worker still waiting in setTextFromAnyThread.
    ~StatusLabel() override;

    // Shows text in the label; callable from any thread.
    //
    // On the message thread the text is set at once. On any other thread a
    // copy of the text is posted to the message thread, and the call returns
    // once the label shows it, or earlier when one of these happens:
    // - the calling thread is a juce::Thread and threadShouldExit() is true
    //   (checked every waitSliceMilliseconds), so a caller that must not be
    //   kept waiting signals the thread before it waits for it;
    // - the label is being destroyed;
    // - the message queue does not take the text (no message manager).
    // A text whose caller stopped waiting still reaches the label when the
    // message thread gets to it, unless the label is gone by then; a label
    // destroyed meanwhile is never touched. Threads that are not juce::Threads
    // cannot be asked to exit and wait until the label shows the text or is
    // destroyed.
    void setTextFromAnyThread (const juce::String& text);

    // How often a waiting caller checks whether it should stop waiting.
    static constexpr int waitSliceMilliseconds = 5;

private:
    struct Handover;

    // Cleared by the destructor; shared with the callers still waiting.
    const std::shared_ptr<std::atomic<bool>> alive;

    // Made on the message thread, so that worker threads only ever copy it.
    const juce::Component::SafePointer<StatusLabel> safeThis;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLabel)
};
