#include "app/UpdaterApplication.h"

#include "catalogue/DefaultTargetsSources.h"
#include "device/JuceMidiPorts.h"

#ifndef TARNFIELD_TARGETS_URL
#error "TARNFIELD_TARGETS_URL must name the targets file on the update server"
#endif

UpdaterApplication::UpdaterApplication() = default;

UpdaterApplication::~UpdaterApplication() = default;

const juce::String UpdaterApplication::getApplicationName()
{
    return "Tarnfield";
}

const juce::String UpdaterApplication::getApplicationVersion()
{
    return "1.0";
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
    return buildTargetsSources();
}

juce::StringArray UpdaterApplication::buildTargetsSources()
{
    return buildDefaultTargetsSources (TARNFIELD_TARGETS_URL, juce::Time::getCurrentTime());
}
