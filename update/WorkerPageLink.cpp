/*
 * Connects a worker thread to the page run modally while it works. The message thread records when
 * that page's modal state ends, and the worker can ask for it to end. Status and progress go
 * through to the reporters under a lock until detach() cuts them off. Each posted call holds the
 * link through shared_from_this, so the link outlives every callback.
 */
#include "update/WorkerPageLink.h"

WorkerPageLink::WorkerPageLink (juce::Component* pageToEnd, StatusReporter* status,
                                ProgressReporter* progress)
    : page (pageToEnd)
    , hasPage (pageToEnd != nullptr)
    , givenStatusReporter (status != nullptr)
    , givenProgressReporter (progress != nullptr)
    , statusReporter (status)
    , progressReporter (progress)
{
    JUCE_ASSERT_MESSAGE_THREAD
}

void WorkerPageLink::watchPageModalState()
{
    if (!hasPage)
        return;

    // shared_from_this needs the link already owned by a shared_ptr when this is called.
    const bool posted =
        juce::MessageManager::callAsync ([link = shared_from_this()] { link->watchOnMessageThread(); });

    // Without a message loop nobody can run the page modally.
    if (!posted)
        pageModalStateEnded = true;
}

void WorkerPageLink::watchOnMessageThread()
{
    if (pageModalStateEnded.load())
        return;

    auto* component = page.getComponent();

    // A page already deleted, or not modal at this point, counts as ended, and no callback is
    // attached.
    if (component == nullptr || !component->isCurrentlyModal (false))
    {
        pageModalStateEnded = true;
        return;
    }

    // Called when the modal state ends for any reason, the page's deletion included.
    juce::ModalComponentManager::getInstance()->attachCallback (
        component, juce::ModalCallbackFunction::create ([link = shared_from_this()] (int)
                                                        { link->pageModalStateEnded = true; }));
}

void WorkerPageLink::endPageModalState (int returnValue)
{
    if (!hasPage)
        return;

    juce::MessageManager::callAsync (
        [link = shared_from_this(), returnValue]
        {
            if (link->pageModalStateEnded.load())
                return;

            if (auto* component = link->page.getComponent())
                if (component->isCurrentlyModal (false))
                    component->exitModalState (returnValue);
        });
}

void WorkerPageLink::setStatus (const juce::String& text)
{
    // Shares the lock with detach(), so once detach() returns no worker call reaches a reporter.
    const juce::ScopedLock lock (reporterLock);

    if (statusReporter != nullptr)
        statusReporter->setStatus (text);
}

void WorkerPageLink::setProgress (double value)
{
    const juce::ScopedLock lock (reporterLock);

    if (progressReporter != nullptr)
        progressReporter->setProgress (value);
}

void WorkerPageLink::detach()
{
    JUCE_ASSERT_MESSAGE_THREAD

    pageModalStateEnded = true;

    const juce::ScopedLock lock (reporterLock);
    statusReporter = nullptr;
    progressReporter = nullptr;
}
