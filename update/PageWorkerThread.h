#pragma once

#include "catalogue/DownloadCanceller.h"
#include "reporting/ProgressReporter.h"
#include "reporting/StatusReporter.h"
#include "update/WorkerPageLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The base of the wizard's worker threads: one slow step done behind a page
// that the wizard runs modally. The worker reports through the page's
// reporters and, as its very last action, ends the page's modal state with 1,
// whatever happened in the step; nothing a step throws escapes it.
//
// How the wizard drives a worker, on the message thread:
//
//     auto worker = std::make_unique<DownloadImageThread> (url, &page, &page);
//     worker->startThread();
//     const int r = page.runModalLoop();     // nothing dispatched in between
//     if (worker->finishWithin (1000))
//         ... read the results, then destroy the worker ...
//     else
//         reaper.adopt (std::move (worker));  // its results are never read
//
// A worker is never stopped by force. JUCE's forced stop (stopThread with a
// time limit that runs out) cancels the thread wherever it stands, inside a
// MIDI exchange, an HTTP read or a lock. Instead every worker owns, or shares
// the ownership of, everything it works on, so a worker that the wizard stops
// waiting for finishes its step harmlessly in a WorkerReaper. Only the port
// system of the scan is borrowed; the reaper's destructor waits for its
// workers, so a reaper that dies before the port system covers it.
//
// Abort test: a step stops at its next cancellation point (the downloads poll
// after every chunk) once the page's modal loop for this step has ended (a
// Cancel or quit request) or the thread was asked to exit. Asking the thread
// to exit (finishWithin, detachFromPage) also cancels a download inside its
// connection attempt or a read that waits for a silent server.
//
// Reporters: they are called on the worker thread, and must return promptly
// once the thread is asked to exit; the pages' reporters stop waiting for the
// message thread then. finishWithin asks the worker to exit before it waits,
// so a message thread waiting for a worker is never waited for in turn.
class PageWorkerThread : public juce::Thread
{
public:
    // Waits, without a time limit, for run() to return; see
    // stopAndWaitForRunToReturn.
    ~PageWorkerThread() override;

    // Asks the worker to exit, which stops a download at its next chunk and
    // releases a status report waiting for the message thread, then waits up
    // to timeoutMs for run() to return. Never kills the thread. True when run()
    // has returned: the results may be read and the worker destroyed. Message
    // thread only.
    bool finishWithin (int timeoutMs);

    // Asks the worker to exit and cuts it off from its page and reporters: from
    // now on it reports nothing and leaves the page's modal state alone, so the
    // page may be destroyed while the worker runs. Message thread only; the
    // reaper calls it when it adopts the worker.
    void detachFromPage();

protected:
    // page, statusReporter and progressReporter may each be nullptr; the worker
    // borrows them until it has ended or has been detached. Message thread only.
    PageWorkerThread (const juce::String& threadName, juce::Component* page, StatusReporter* statusReporter,
                      ProgressReporter* progressReporter);

    // The step itself, on the worker thread. Writes the results before it
    // returns; exceptions it lets through are swallowed by run().
    virtual void work() = 0;

    // Every concrete worker calls this first in its destructor, before its own
    // members go: detaches the worker and waits, without a time limit and
    // without killing it, until run() has returned. Blocks for as long as the
    // step takes; hand an unfinished worker to a WorkerReaper instead of
    // destroying it.
    void stopAndWaitForRunToReturn();

    // Reports text when a status reporter was given.
    void reportStatus (const juce::String& text);

    // What to hand to downloadFile or updateFirmware: the link to the page's
    // reporter, or nullptr when none was given.
    StatusReporter* getStatusReporter() noexcept;
    ProgressReporter* getProgressReporter() noexcept;

    // The abort test: true once the page's modal state for this step has ended
    // or the thread was asked to exit. Worker thread.
    bool shouldStopWork() const;

    // shouldStopWork in the form FileDownloader wants; context is the worker.
    static bool shouldAbortDownload (void* worker);

    // What to hand to downloadFile, so that asking the worker to exit stops a
    // download that is connecting or waiting for data.
    DownloadCanceller* getDownloadCanceller() noexcept { return &downloadCanceller; }

    // The message of the exception being handled: a SysEx exception's
    // description, a text for an allocation failure, what() of any other
    // standard exception; empty for anything else. Only inside a catch block.
    static juce::String describeCurrentException();

private:
    void run() final;

    // Asks run() to return soon, cancelling a download in progress.
    void askToExit();

    const std::shared_ptr<WorkerPageLink> link;
    DownloadCanceller downloadCanceller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageWorkerThread)
};
