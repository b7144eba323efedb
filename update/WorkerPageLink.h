#pragma once

#include "reporting/ProgressReporter.h"
#include "reporting/StatusReporter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// What a worker thread knows of the page it works behind: the page whose modal
// state it ends, and that page's status and progress reporters. Shared between
// the worker and the messages it posts, so that it stays valid for whichever
// of them is last.
//
// The link answers for the worker whether the page's modal loop for this step
// has ended, without touching the page off the message thread: a message
// posted at the start of the work looks at the page on the message thread and
// watches its modal state from then on. The same flag keeps a late end request
// of this worker from ending a later modal loop of the same page.
//
// The reporters are borrowed and reached under a lock until detach(), after
// which every report is dropped; the page may then be destroyed while the
// worker still runs.
class WorkerPageLink : public StatusReporter,
                       public ProgressReporter,
                       public std::enable_shared_from_this<WorkerPageLink>
{
public:
    // Any of the three may be nullptr. Made on the message thread, as it takes
    // a safe pointer to the page.
    WorkerPageLink (juce::Component* page, StatusReporter* statusReporter,
                    ProgressReporter* progressReporter);

    // Posts a message that, on the message thread, notes whether the page runs
    // modally and from then on watches for the end of that modal state. The
    // worker calls it first thing, so the message is dispatched by the modal
    // loop the wizard enters right after starting the worker.
    void watchPageModalState();

    // True once the page's modal state for this step has ended: cancelled,
    // ended by a quit request, ended by the worker, the page deleted, or the
    // page not modal when the watch message arrived; also after detach().
    // Always false without a page. Callable from any thread.
    bool hasPageModalStateEnded() const noexcept { return pageModalStateEnded.load(); }

    // Posts the end of the page's modal state with returnValue. On the message
    // thread it takes effect only while the page exists and still runs the
    // modal loop of this step; otherwise the request is dropped.
    void endPageModalState (int returnValue);

    // Forwards to the page's status reporter while attached; the caller waits
    // as long as that reporter makes it wait.
    void setStatus (const juce::String& text) override;

    // Forwards to the page's progress reporter while attached.
    void setProgress (double value) override;

    // Whether a reporter of each kind was given at construction.
    bool hasStatusReporter() const noexcept { return givenStatusReporter; }
    bool hasProgressReporter() const noexcept { return givenProgressReporter; }

    // Cuts the worker off from the page: reports are dropped and the page's
    // modal state is left alone from now on. Message thread only. Waits for a
    // report in progress to return, so the worker must first be asked to exit
    // (the pages' reporters stop waiting for the message thread then).
    void detach();

private:
    void watchOnMessageThread();

    juce::Component::SafePointer<juce::Component> page;
    const bool hasPage;
    const bool givenStatusReporter;
    const bool givenProgressReporter;

    std::atomic<bool> pageModalStateEnded{false};

    juce::CriticalSection reporterLock;
    StatusReporter* statusReporter;
    ProgressReporter* progressReporter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkerPageLink)
};
