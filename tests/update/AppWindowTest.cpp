/*
 * Opens the application's main window over empty virtual MIDI ports with a callback giving an
 * empty StringArray, and checks its title, frame buttons, size, centring and the wizard's first
 * page; two more tests check where UpdaterApplication looks for the targets file.
 */
#include "app/AppWindow.h"
#include "app/TarnfieldLookAndFeel.h"
#include "app/UpdaterApplication.h"
#include "emulator/VirtualMidiPorts.h"

#include <gtest/gtest.h>

namespace
{
// The window as the application opens it: the program's look and feel
// installed first and removed after the window is gone.
class AppWindowTest : public ::testing::Test
{
protected:
    AppWindowTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    ~AppWindowTest() override
    {
        // The window goes before the default look and feel is cleared, and this body runs before
        // the lookAndFeel member is destroyed, so no component outlives the look it draws with.
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TarnfieldLookAndFeel lookAndFeel;
    VirtualMidiPorts ports;
    std::unique_ptr<AppWindow> window =
        std::make_unique<AppWindow> (ports, [] { return juce::StringArray(); });
};

TEST_F (AppWindowTest, OpensCentredWithTheWizardFillingA402By300ClientArea)
{
    EXPECT_EQ (window->getName(), "Ostrand Tarnfield");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_FALSE (window->isResizable());
    // Only the close button may be set among the three title-bar style flags.
    EXPECT_EQ (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_NE (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton, 0);

    auto* wizard = dynamic_cast<UpdateWizard*> (window->getContentComponent());
    ASSERT_NE (wizard, nullptr);
    // With a native title bar the window's bounds are its client area, so they match the wizard's.
    EXPECT_EQ (wizard->getBounds(), juce::Rectangle<int> (0, 0, 402, 300));
    EXPECT_EQ (window->getWidth(), 402);
    EXPECT_EQ (window->getHeight(), 300);

    // The children keep the places laid out for 400 x 300.
    EXPECT_EQ (wizard->getNextButton().getY(), 270);
    // The page holder spans y 62 to 262, below which the Next button sits at 270.
    EXPECT_EQ (wizard->getPageHolder().getBounds(), juce::Rectangle<int> (0, 62, 400, 200));
    EXPECT_EQ (wizard->getCurrentPage(), &wizard->getWelcomePage());

    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // One pixel of slack covers rounding when the difference in widths or heights is odd.
    EXPECT_LE (std::abs (window->getScreenBounds().getCentreX() - screen.getCentreX()), 1);
    EXPECT_LE (std::abs (window->getScreenBounds().getCentreY() - screen.getCentreY()), 1);

    // For a look at the window: TARNFIELD_WINDOW_SNAPSHOT names a PNG to write.
    const auto snapshotPath = juce::SystemStats::getEnvironmentVariable ("TARNFIELD_WINDOW_SNAPSHOT", {});

    if (snapshotPath.isNotEmpty())
    {
        const auto snapshot = window->createComponentSnapshot (window->getLocalBounds());
        // FileOutputStream appends to an existing file, so an old snapshot is removed first.
        juce::File (snapshotPath).deleteFile();
        juce::FileOutputStream stream{juce::File (snapshotPath)};
        juce::PNGImageFormat().writeImageToStream (snapshot, stream);
    }
}

TEST (UpdaterApplicationTest, LooksBesideTheExecutableFirstThenAtTheUrlWithATimeStamp)
{
    const auto sources = UpdaterApplication::buildTargetsSources();

    ASSERT_EQ (sources.size(), 2);
    EXPECT_EQ (juce::File (sources[0]), juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                            .getSiblingFile ("UpdateTargets.xml"));
    // The nocache time stamp changes between calls, so only the prefix is compared.
    EXPECT_TRUE (sources[1].startsWith (juce::String (TARNFIELD_TARGETS_URL) + "?nocache="));
    EXPECT_TRUE (sources[1].startsWith ("https://"));
}

TEST (UpdaterApplicationTest, ATargetsFileFromTheCommandLineIsTheOnlySource)
{
    const auto sources = UpdaterApplication::buildTargetsSources ("/home/musician/staging/UpdateTargets.xml");

    EXPECT_EQ (sources, juce::StringArray ("/home/musician/staging/UpdateTargets.xml"));
}
} // namespace
