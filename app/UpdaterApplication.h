#pragma once

#include "app/AppWindow.h"
#include "app/TarnfieldLookAndFeel.h"
#include "device/MidiPortSystem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The application object JUCE drives: installs the look and feel, opens the
// window, and tears both down in the reverse order. Any number of copies may
// run side by side.
class UpdaterApplication : public juce::JUCEApplication
{
public:
    UpdaterApplication();
    ~UpdaterApplication() override;

    // "Tarnfield".
    const juce::String getApplicationName() override;

    // "1.0".
    const juce::String getApplicationVersion() override;

    // True: no single-instance lock is taken.
    bool moreThanOneInstanceAllowed() override;

    // Installs the look and feel before any component exists, then opens the
    // window. The command line is not used.
    void initialise (const juce::String& commandLine) override;

    // Deletes the window (wizard, pages, devices), then the MIDI ports, then
    // the look and feel.
    void shutdown() override;

    // Hands the request to the wizard, which quits at once or, during
    // programming, once the update has finished.
    void systemRequestedQuit() override;

    // Does nothing: every copy runs on its own.
    void anotherInstanceStarted (const juce::String& commandLine) override;

    // The places the targets file is looked for, in order: UpdateTargets.xml
    // beside the executable, then the targets URL with a fresh "?nocache="
    // time stamp.
    static juce::StringArray buildTargetsSources();

protected:
    // The MIDI ports the wizard scans and programs through: the system's real
    // ports. Called once, during initialisation.
    virtual std::unique_ptr<MidiPortSystem> createPortSystem();

    // The targets sources for one check; buildTargetsSources() here.
    virtual juce::StringArray getTargetsSources();

    // The window, between initialise and shutdown; nullptr otherwise.
    AppWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    std::unique_ptr<TarnfieldLookAndFeel> lookAndFeel;
    std::unique_ptr<MidiPortSystem> midiPorts;
    std::unique_ptr<AppWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdaterApplication)
};
