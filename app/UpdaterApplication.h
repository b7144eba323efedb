#pragma once

#include "app/AppWindow.h"
#include "app/TarnfieldLookAndFeel.h"
#include "device/MidiPortSystem.h"
#include "platform/RepaintPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The application object JUCE drives: installs the look and feel, opens the
// window, and tears both down in the reverse order. Any number of copies may
// run side by side.
class UpdaterApplication : public juce::JUCEApplication
{
public:
    // An empty targetsFile leaves the targets sources to buildTargetsSources().
    // signatureCheck holds the build's trusted keys: with some, every targets
    // file must be signed by one of them.
    explicit UpdaterApplication (juce::String targetsFile = {}, TargetsSignatureCheck signatureCheck = {});
    ~UpdaterApplication() override;

    // "Tarnfield".
    const juce::String getApplicationName() override;

    // The project's version, as --version prints it.
    const juce::String getApplicationVersion() override;

    // True: no single-instance lock is taken.
    bool moreThanOneInstanceAllowed() override;

    // Installs the look and feel before any component exists, then opens the
    // window. The command line was read before JUCE started (see Main.cpp).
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
    // time stamp. A file given on the command line is the only place.
    static juce::StringArray buildTargetsSources (const juce::String& targetsFile = {});

protected:
    // The MIDI ports the wizard scans and programs through: the system's real
    // ports. Called once, during initialisation.
    virtual std::unique_ptr<MidiPortSystem> createPortSystem();

    // The targets sources for one check; buildTargetsSources() here.
    virtual juce::StringArray getTargetsSources();

    // The window, between initialise and shutdown; nullptr otherwise.
    AppWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    const juce::String targetsFile;
    const TargetsSignatureCheck signatureCheck;
    std::unique_ptr<TarnfieldLookAndFeel> lookAndFeel;
    std::unique_ptr<MidiPortSystem> midiPorts;
    std::unique_ptr<AppWindow> mainWindow;
    std::unique_ptr<RepaintPump> repaintPump;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdaterApplication)
};
