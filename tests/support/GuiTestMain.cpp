#include "tests/support/HeadlessApplication.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// GUI suites run their tests on the message thread, in real windows (under
// Xvfb when there is no display).
namespace
{
juce::JUCEApplicationBase* createGuiTestApplication()
{
    return new HeadlessApplication ("Tarnfield tests");
}
} // namespace

int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = &createGuiTestApplication;
    ::testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juceGui;
    return RUN_ALL_TESTS();
}
