#pragma once

#include "pages/StatusLabel.h"
#include "reporting/ProgressReporter.h"
#include "reporting/StatusReporter.h"
#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Shown while the device is programmed. The wizard runs it modally and the
// worker ends the modal state when it has finished; there is no Cancel, as
// programming cannot be interrupted from the user interface.
class ProgramDevicePage : public WizardPage, public StatusReporter, public ProgressReporter
{
public:
    ProgramDevicePage();

    // Shows text in the status line; callable from any thread. A worker
    // returns once the line shows it, or earlier when its juce::Thread is
    // asked to exit or the page is destroyed (see StatusLabel).
    void setStatus (const juce::String& text) override;

    // Sets what the progress bar shows: the fraction done, 0 to 1, or any
    // other value for its busy animation. Callable from any thread and never
    // waits: from another thread the value is posted to the message thread,
    // where the bar reads it, and dropped if the page is gone by then.
    void setProgress (double value) override;

    // Shows or hides the line that tells the user the program will close
    // once the update has finished. Message thread only.
    void setClosingNoticeVisible (bool shouldBeVisible);

    bool isClosingNoticeVisible() const { return closingNoticeLabel.isVisible(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // What the progress bar shows, from -1 on. Written and read on the message
    // thread only: juce::ProgressBar reads it on its timer without a lock.
    double progressValue = -1.0;

    // Made on the message thread, so that worker threads only ever copy it.
    const juce::Component::SafePointer<ProgramDevicePage> safeThis{this};

    StatusLabel statusLabel{"[status]"};
    juce::ProgressBar progressBar{progressValue};
    juce::Label closingNoticeLabel{{}, "Tarnfield will close when the update has finished"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramDevicePage)
};
