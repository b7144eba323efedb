#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// GUI suites run their tests on the message thread, in real windows (under
// Xvfb when there is no display).
namespace
{
// JUCE installs its X error handlers only for what it takes to be a standalone
// application; without them the first window on a bare X server can die on a
// harmless error. An application factory is what it looks for.
class GuiTestApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "Tarnfield tests"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
};

juce::JUCEApplicationBase* createGuiTestApplication()
{
    return new GuiTestApplication();
}
} // namespace

int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = &createGuiTestApplication;
    ::testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juceGui;
    return RUN_ALL_TESTS();
}
