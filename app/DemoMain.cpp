#include "app/DemoPorts.h"
#include "app/UpdaterApplication.h"

namespace
{
// The program on an emulated device: the whole update can be walked through
// without hardware or a server.
class DemoApplication : public UpdaterApplication
{
protected:
    std::unique_ptr<MidiPortSystem> createPortSystem() override
    {
        auto ports = std::make_unique<DemoPorts>();
        targetsFile = ports->getTargetsFile();
        return ports;
    }

    juce::StringArray getTargetsSources() override { return {targetsFile.getFullPathName()}; }

private:
    juce::File targetsFile;
};
} // namespace

START_JUCE_APPLICATION (DemoApplication)
