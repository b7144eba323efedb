#pragma once

#include "pages/StatusLabel.h"
#include "reporting/StatusReporter.h"
#include "wizard/WizardPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Shown while the firmware image is downloaded. The wizard runs it modally;
// the worker ends the modal state with 1 when done, the Cancel button ends it
// with 0. The progress bar shows its busy animation throughout.
class DownloadImagePage : public WizardPage, public StatusReporter, private juce::Button::Listener
{
public:
    DownloadImagePage();
    ~DownloadImagePage() override;

    // Shows text in the status line; callable from any thread. A worker
    // returns once the line shows it, or earlier when its juce::Thread is
    // asked to exit or the page is destroyed (see StatusLabel).
    void setStatus (const juce::String& text) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;

    // Outside 0...1 for good: the download's length is not known in advance.
    double progressValue = -1.0;

    StatusLabel statusLabel{"[status]"};
    juce::ProgressBar progressBar{progressValue};
    juce::TextButton cancelButton{"Cancel"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadImagePage)
};
