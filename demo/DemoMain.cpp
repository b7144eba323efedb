#include "app/UpdaterApplication.h"
#include "demo/DemoAutopilot.h"
#include "demo/DemoPorts.h"

#include <iostream>

namespace
{
// The program on an emulated device: the whole update can be walked through
// without hardware or a server. With "--screenshots DIR" it walks itself and
// leaves a picture of every page in DIR. With "--targets FILE" as well, it is
// the real program on the system's MIDI ports with that targets file, walked
// the same way: a test can drive a whole update against a device on a real
// MIDI stack without sending a key.
class DemoApplication : public UpdaterApplication
{
public:
    void initialise (const juce::String& commandLine) override
    {
        const auto arguments = getCommandLineParameterArray();
        if (arguments.isEmpty())
        {
            UpdaterApplication::initialise (commandLine);
            return;
        }

        const auto walksTheRealProgram = arguments.size() == 4 && arguments[2] == "--targets";

        if ((arguments.size() != 2 && !walksTheRealProgram) || arguments[0] != "--screenshots" ||
            arguments[1].isEmpty() || (walksTheRealProgram && arguments[3].isEmpty()))
        {
            std::cerr << "usage: TarnfieldDemo [--screenshots DIR [--targets FILE]]" << std::endl;
            setApplicationReturnValue (2);
            quit();
            return;
        }

        if (walksTheRealProgram)
            realTargetsFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[3]);

        UpdaterApplication::initialise (commandLine);

        if (getMainWindow() == nullptr)
            return;

        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);
        autopilot = std::make_unique<DemoAutopilot> (*getMainWindow(), folder);
    }

    void shutdown() override
    {
        autopilot.reset();
        UpdaterApplication::shutdown();
    }

protected:
    std::unique_ptr<MidiPortSystem> createPortSystem() override
    {
        if (realTargetsFile != juce::File())
        {
            targetsFile = realTargetsFile;
            return UpdaterApplication::createPortSystem();
        }

        auto ports = std::make_unique<DemoPorts>();
        targetsFile = ports->getTargetsFile();
        return ports;
    }

    juce::StringArray getTargetsSources() override { return {targetsFile.getFullPathName()}; }

private:
    juce::File realTargetsFile;
    juce::File targetsFile;
    std::unique_ptr<DemoAutopilot> autopilot;
};
} // namespace

START_JUCE_APPLICATION (DemoApplication)
