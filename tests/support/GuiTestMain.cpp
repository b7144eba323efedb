#include "platform/HostSystem.h"
#include "platform/RepaintPump.h"
#include "tests/support/HeadlessApplication.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// GUI suites run their tests on the message thread, in real windows (under
// Xvfb when there is no display), which are painted as the program's are.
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
    const auto repaintPump = HostSystem::isWine() ? std::make_unique<RepaintPump>() : nullptr;
    return RUN_ALL_TESTS();
}
