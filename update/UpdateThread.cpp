/*
 * Writes the owned image into the shared device on a worker thread and turns whatever that throws
 * into a Result plus a text, which the wizard reads once the thread has ended. work() hands the
 * device the reporters PageWorkerThread provides, and fail() records each caught exception as
 * deviceFailure or imageFileFailure.
 */
#include "update/UpdateThread.h"

#include "device/CommHostException.h"
#include "device/CommTargetException.h"
#include "firmware/BinFileException.h"

UpdateThread::UpdateThread (std::shared_ptr<TargetDevice> deviceToUpdate, juce::MemoryBlock imageToWrite,
                            juce::Component* page, StatusReporter* statusReporter,
                            ProgressReporter* progressReporter)
    : PageWorkerThread ("Update", page, statusReporter, progressReporter)
    , device (std::move (deviceToUpdate))
    , image (std::move (imageToWrite))
{
    jassert (device != nullptr);
}

UpdateThread::~UpdateThread()
{
    // device and image are destroyed after this body, so run() must have returned before it ends.
    stopAndWaitForRunToReturn();
}

UpdateThread::Result UpdateThread::getResult() const noexcept
{
    jassert (!isThreadRunning());
    return result;
}

const juce::String& UpdateThread::getFailureText() const noexcept
{
    // result and failureText are plain members written by work(), so they are read only once the
    // thread has stopped.
    jassert (!isThreadRunning());
    return failureText;
}

void UpdateThread::work()
{
    try
    {
        // false: the stream reads the member block in place, and that block outlives the stream.
        juce::MemoryInputStream stream (image, false);
        device->updateFirmware (stream, getStatusReporter(), getProgressReporter());
        result = succeeded;
    }
    catch (const CommTargetException& e)
    {
        fail (deviceFailure, juce::String::fromUTF8 (e.what()));
    }
    catch (const CommHostException& e)
    {
        fail (deviceFailure, juce::String::fromUTF8 (e.what()));
    }
    catch (const BinFileException& e)
    {
        fail (imageFileFailure, juce::String::fromUTF8 (e.what()));
    }
    catch (...)
    {
        // A plain CommException, a SysEx framing error, an allocation failure:
        // the update failed all the same, and the user is told so.
        auto text = describeCurrentException();
        fail (deviceFailure,
              text.isNotEmpty() ? text : "An unexpected error occurred while updating the device");
    }
}

void UpdateThread::fail (Result failure, const juce::String& text)
{
    result = failure;
    failureText = text;
}
