#pragma once

#include "device/TargetDevice.h"
#include "update/PageWorkerThread.h"

#include <memory>

// Writes a firmware image into a device. Programming has no cancellation
// point: once started it runs to its end, on the image and the device the
// thread owns or shares, whatever happens to the wizard meanwhile.
class UpdateThread final : public PageWorkerThread
{
public:
    // What the step came to.
    enum Result
    {
        succeeded = 0,
        // The device reported an error, did not answer as expected, or the
        // update failed in any other way; getFailureText() says how.
        deviceFailure = 1,
        // The image file could not be read, or held nothing for the device's
        // memory; getFailureText() says which.
        imageFileFailure = 2
    };

    // device (not nullptr) is shared, so it stays valid until the thread is
    // destroyed even if the wizard lets go of it; it keeps using the port
    // system it was made with. image is taken over. page, statusReporter and
    // progressReporter may be nullptr. Message thread only.
    UpdateThread (std::shared_ptr<TargetDevice> device, juce::MemoryBlock image, juce::Component* page,
                  StatusReporter* statusReporter, ProgressReporter* progressReporter);

    // Waits for run() to return if it has not; see PageWorkerThread.
    ~UpdateThread() override;

    // The results, once run() has returned (finishWithin gave true).
    Result getResult() const noexcept;
    const juce::String& getFailureText() const noexcept;

private:
    void work() override;
    void fail (Result failure, const juce::String& text);

    const std::shared_ptr<TargetDevice> device;
    const juce::MemoryBlock image;
    Result result = succeeded;
    juce::String failureText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateThread)
};
