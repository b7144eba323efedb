#include "app/UpdaterApplication.h"

#include "catalogue/DefaultTargetsSources.h"
#include "device/JuceMidiPorts.h"

#ifndef TARNFIELD_TARGETS_URL
#error "TARNFIELD_TARGETS_URL must name the targets file on the update server"
#endif

#ifndef TARNFIELD_VERSION
#error "TARNFIELD_VERSION must give the project's version"
#endif

UpdaterApplication::UpdaterApplication (juce::String targetsFileToUse)
    : targetsFile (std::move (targetsFileToUse))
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

void UpdaterApplication::initialise (const juce::String&)
{
    lookAndFeel = std::make_unique<TarnfieldLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    midiPorts = createPortSystem();
    mainWindow = std::make_unique<AppWindow> (*midiPorts, [this] { return getTargetsSources(); });
}

void UpdaterApplication::shutdown()
{
    mainWindow.reset();
    midiPorts.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void UpdaterApplication::systemRequestedQuit()
{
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

juce::StringArray UpdaterApplication::buildTargetsSources (const juce::String& targetsFile)
{
    if (targetsFile.isNotEmpty())
        return {targetsFile};

    return buildDefaultTargetsSources (TARNFIELD_TARGETS_URL, juce::Time::getCurrentTime());
}
