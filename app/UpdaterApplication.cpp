/*
 * The JUCE application object: it decides where the targets file is looked for and owns the look
 * and feel, the MIDI ports, the window and, under Wine, a repaint pump. initialise creates them in
 * that order, and shutdown destroys them in reverse, so the window never outlives the ports it was
 * given or the look and feel it paints with. Quit requests from the system go through the wizard
 * whenever there is a window.
 */
#include "app/UpdaterApplication.h"

#include "catalogue/DefaultTargetsSources.h"
#include "device/JuceMidiPorts.h"
#include "platform/HostSystem.h"

#include <iostream>

#ifndef TARNFIELD_TARGETS_URL
#error "TARNFIELD_TARGETS_URL must name the targets file on the update server"
#endif

#ifndef TARNFIELD_VERSION
#error "TARNFIELD_VERSION must give the project's version"
#endif

UpdaterApplication::UpdaterApplication (juce::String targetsFileToUse, TargetsSignatureCheck check)
    : targetsFile (std::move (targetsFileToUse))
    , signatureCheck (std::move (check))
{
}

UpdaterApplication::~UpdaterApplication() = default;

const juce::String UpdaterApplication::getApplicationName()
{
    return "Tarnfield";
}

const juce::String UpdaterApplication::getApplicationVersion()
{
    return TARNFIELD_VERSION;
}

bool UpdaterApplication::moreThanOneInstanceAllowed()
{
    return true;
}

// When there is no display, the window and everything else are never created; shutdown and
// systemRequestedQuit still work, since they handle the empty pointers.
void UpdaterApplication::initialise (const juce::String&)
{
    // JUCE places the window on the primary display without checking that
    // there is one, and would crash.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "Tarnfield: no display could be opened (is DISPLAY set?); "
                     "tarnfield-cli updates devices without one"
                  << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // The default look and feel is set before the window exists, so every component picks it up
    // when it is created.
    lookAndFeel = std::make_unique<TarnfieldLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // The port system is created here and not in the constructor, so a subclass override of
    // createPortSystem is the one that runs.
    midiPorts = createPortSystem();
    // The lambda calls the virtual getTargetsSources each time the wizard asks for sources, so
    // each check gets a fresh list, with a new time stamp for the server.
    mainWindow = std::make_unique<AppWindow> (
        *midiPorts, [this] { return getTargetsSources(); }, signatureCheck);

    if (HostSystem::isWine())
        repaintPump = std::make_unique<RepaintPump>();
}

void UpdaterApplication::shutdown()
{
    // The pump goes first and the window before the ports it refers to; the default look and feel
    // is cleared before the object is deleted, so it never points at a deleted object.
    repaintPump.reset();
    mainWindow.reset();
    midiPorts.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void UpdaterApplication::systemRequestedQuit()
{
    // Without a window, as after a failed initialise, there is no wizard to wait for, so the
    // application quits at once.
    if (mainWindow != nullptr)
        mainWindow->getWizard().requestQuit();
    else
        quit();
}

void UpdaterApplication::anotherInstanceStarted (const juce::String&) {}

std::unique_ptr<MidiPortSystem> UpdaterApplication::createPortSystem()
{
    return std::make_unique<JuceMidiPorts>();
}

juce::StringArray UpdaterApplication::getTargetsSources()
{
    return buildTargetsSources (targetsFile);
}

// A file from the command line is the only source; otherwise the defaults are built from the
// targets URL and the current time.
juce::StringArray UpdaterApplication::buildTargetsSources (const juce::String& targetsFile)
{
    if (targetsFile.isNotEmpty())
        return {targetsFile};

    return buildDefaultTargetsSources (TARNFIELD_TARGETS_URL, juce::Time::getCurrentTime());
}
