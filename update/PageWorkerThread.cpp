#include "update/PageWorkerThread.h"

#include "device/SysexException.h"

#include <new>

PageWorkerThread::PageWorkerThread (const juce::String& threadName, juce::Component* page,
                                    StatusReporter* statusReporter, ProgressReporter* progressReporter)
    : juce::Thread (threadName)
    , link (std::make_shared<WorkerPageLink> (page, statusReporter, progressReporter))
{
}

PageWorkerThread::~PageWorkerThread()
{
    stopAndWaitForRunToReturn();
}

bool PageWorkerThread::finishWithin (int timeoutMs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    askToExit();
    return waitForThreadToExit (timeoutMs);
}

void PageWorkerThread::detachFromPage()
{
    // In this order: a report waiting for the message thread returns once the
    // thread should exit, and only then can the link take its lock.
    askToExit();
    link->detach();
}

void PageWorkerThread::stopAndWaitForRunToReturn()
{
    if (!isThreadRunning())
        return;

    detachFromPage();
    waitForThreadToExit (-1);
}

void PageWorkerThread::askToExit()
{
    signalThreadShouldExit();
    downloadCanceller.cancel();
}

void PageWorkerThread::reportStatus (const juce::String& text)
{
    if (link->hasStatusReporter())
        link->setStatus (text);
}

StatusReporter* PageWorkerThread::getStatusReporter() noexcept
{
    return link->hasStatusReporter() ? link.get() : nullptr;
}

ProgressReporter* PageWorkerThread::getProgressReporter() noexcept
{
    return link->hasProgressReporter() ? link.get() : nullptr;
}

bool PageWorkerThread::shouldStopWork() const
{
    return threadShouldExit() || link->hasPageModalStateEnded();
}

bool PageWorkerThread::shouldAbortDownload (void* worker)
{
    return static_cast<const PageWorkerThread*> (worker)->shouldStopWork();
}

juce::String PageWorkerThread::describeCurrentException()
{
    try
    {
        throw;
    }
    catch (const kvt::SysexException& e)
    {
        // Its what() is the standard exception's, which says nothing.
        return juce::String::fromUTF8 (e.getDescription());
    }
    catch (const std::bad_alloc&)
    {
        return "There was not enough memory to complete the operation";
    }
    catch (const std::exception& e)
    {
        return juce::String::fromUTF8 (e.what());
    }
    catch (...)
    {
        return {};
    }
}

void PageWorkerThread::run()
{
    link->watchPageModalState();

    try
    {
        work();
    }
    catch (...)
    {
        // Each step turns its own failures into results; this only keeps a
        // slip from skipping the end of the modal state below.
        jassertfalse;
    }

    link->endPageModalState (1);
}
