// Renders every wizard page, filled with sample data, inside the wizard's
// frame to one PNG file per page, so that layout and look can be reviewed
// without walking through an update.
//
// Usage: tarnfield_page_gallery <output folder>

#include "app/TarnfieldLookAndFeel.h"
#include "catalogue/RevisionInfo.h"
#include "pages/ConfirmPage.h"
#include "pages/DownloadImagePage.h"
#include "pages/PageStyle.h"
#include "pages/PreUpdateInstructionsPage.h"
#include "pages/ProgramDevicePage.h"
#include "pages/ResultsPage.h"
#include "pages/ScanPage.h"
#include "pages/SelectDevicePage.h"
#include "pages/SelectUpdatePage.h"
#include "pages/SelectVersionFilterPage.h"
#include "pages/WelcomePage.h"
#include "wizard/WizardComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <memory>

namespace
{
// The frame as the update wizard paints it: dark, with a lighter line above
// and below the page area.
class GalleryFrame : public WizardComponent
{
public:
    // The pageFrameColour rectangle is 400 pixels wide and runs from y = 61 to y = 263.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (PageStyle::windowBackgroundColour);
        g.setColour (PageStyle::pageFrameColour);
        g.fillRect (0, 61, 400, 202);
    }
};

// One picture: the page, and the buttons as the wizard sets them on it.
struct GalleryShot
{
    juce::String fileName;
    // Each shot builds a new page, so no state carries over from one picture to the next.
    std::function<std::unique_ptr<WizardPage>()> makePage;
    // A mask of WizardComponent button flags, made disabled before the page is shown; 0 leaves
    // every button enabled.
    int disabledButtons = 0;
    // True for results pages: Next is hidden and Start Over is shown in its place.
    bool resultsButtons = false;
};

// Lets posted work (combo box notices, the progress bar's timer) run.
void dispatchMessagesFor (int milliseconds)
{
    // Runs the message loop for the given time, so posted updates and timers take effect before
    // the snapshot.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void tickEveryToggle (juce::Component& parent)
{
    // Only the page's direct children are ticked; a toggle nested deeper is left as it is.
    for (auto* child : parent.getChildren())
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
            toggle->setToggleState (true, juce::dontSendNotification);
}

std::vector<GalleryShot> makeGalleryShots (const RevisionInfo& sampleRevision)
{
    return {
        {"01-welcome", [] { return std::make_unique<WelcomePage>(); }, WizardComponent::backButtonFlag},
        {"02-scan",
         []
         {
             auto page = std::make_unique<ScanPage>();
             page->setStatus ("Locating targets file...");
             return page;
         },
         WizardComponent::allButtonFlags},
        {"03-select-device",
         []
         {
             auto page = std::make_unique<SelectDevicePage>();
             page->setDevices (
                 {"Quenby Q5 \"Studio\" (at version 1.2.0)", "Strella S2 (waiting for update)"});
             return page;
         },
         WizardComponent::nextButtonFlag},
        {"04-version-filter", [] { return std::make_unique<SelectVersionFilterPage>(); }},
        {"05-select-update",
         [&sampleRevision]
         {
             auto page = std::make_unique<SelectUpdatePage>();
             // The page is given a pointer to sampleRevision, which main keeps alive until every
             // shot has been rendered.
             page->setRevisions ({&sampleRevision});
             return page;
         }},
        {"06-confirm",
         []
         {
             auto page = std::make_unique<ConfirmPage>();
             page->setQuestion (
                 "Are you sure you want to update the device: Quenby Q5 \"Studio\" (at version "
                 "1.2.0) to firmware version 1.3.0?");
             tickEveryToggle (*page);
             return page;
         }},
        {"07-pre-update-instructions",
         []
         {
             auto page = std::make_unique<PreUpdateInstructionsPage>();
             page->setInstructions (
                 "Before continuing, save your presets to a computer. Then switch the device "
                 "off, hold down the SHIFT button and switch it on again.");
             return page;
         }},
        {"08-download-image",
         []
         {
             auto page = std::make_unique<DownloadImagePage>();
             page->setStatus ("Downloaded 47 KB...");
             return page;
         },
         WizardComponent::allButtonFlags},
        {"09-program-device",
         []
         {
             auto page = std::make_unique<ProgramDevicePage>();
             page->setStatus ("Writing at address: 0x1C000");
             page->setProgress (0.42);
             return page;
         },
         WizardComponent::allButtonFlags},
        {"10-results-failed",
         []
         {
             auto page = std::make_unique<ResultsPage>();
             page->setCaption ("Update Failed");
             page->setDescription ("A failure occurred while updating the device's firmware");
             // Long enough to need the scroll bar that only this page's text offers.
             page->setDetails (
                 "The device did not respond to the command to write at address 0x1C000. Check "
                 "the MIDI cables and make sure no other application is using the device, then "
                 "start over. If the device no longer starts normally, it waits for an update: "
                 "connect it, switch it on and run this program again; it will be listed as "
                 "waiting for an update, and the latest version can be written to it as usual. Your "
                 "presets may have been erased.\n\nThe device's last reply was an error report for the "
                 "block write command.");
             return page;
         },
         WizardComponent::backButtonFlag, true},
        {"11-results-no-devices",
         []
         {
             auto page = std::make_unique<ResultsPage>();
             page->setCaption ("No Devices Were Found");
             page->setDescription ("No supported devices were detected");
             page->setDetails (
                 "Please verify that a compatible device is:\n\t-Connected to your computer\n\t-"
                 "Powered on\n\t-Not being used by another application");
             return page;
         },
         WizardComponent::backButtonFlag, true},
    };
}

bool renderShot (const GalleryShot& shot, const juce::File& folder)
{
    GalleryFrame frame;
    auto page = shot.makePage();

    // The buttons are set before the page is shown, as the wizard sets them, so the snapshot shows
    // their final state.
    frame.setButtonsEnabled (shot.disabledButtons, false);
    if (shot.resultsButtons)
    {
        frame.setButtonsVisible (WizardComponent::nextButtonFlag, false);
        frame.setButtonsVisible (WizardComponent::startOverButtonFlag, true);
    }

    frame.showPage (page.get());
    frame.setVisible (true);
    // 300 milliseconds lets combo box notices and the progress bar's timer run, so the picture
    // shows what they draw.
    dispatchMessagesFor (300);

    // The snapshot is clipped to the frame's bounds and taken at scale 1, so each PNG is as large
    // as the frame.
    const auto image = frame.createComponentSnapshot (frame.getLocalBounds(), true, 1.0f);

    const auto file = folder.getChildFile (shot.fileName + ".png");
    // FileOutputStream writes on at the end of an existing file, so an old picture is deleted
    // first instead of having the new one appended to it.
    file.deleteFile();
    juce::FileOutputStream output (file);
    juce::PNGImageFormat png;

    // A failure to open or to write counts as a failed shot, and the loop goes on to the next
    // picture.
    return output.openedOk() && png.writeImageToStream (image, output);
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the output folder, is accepted; anything else exits with status 2.
    if (argc != 2)
    {
        std::cerr << "Usage: tarnfield_page_gallery <output folder>\n";
        return 2;
    }

    // The GUI initialiser has to exist before any component or look and feel is created, and it
    // must last until they are gone.
    const juce::ScopedJuceInitialiser_GUI juceGui;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // A folder that already exists is used as it is; the program stops only when it cannot be
    // created.
    if (!folder.createDirectory())
    {
        std::cerr << "Cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    TarnfieldLookAndFeel lookAndFeel;
    // The gallery installs the same look and feel as the application, so the pictures match what
    // the wizard shows.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    const RevisionInfo sampleRevision{"1.3.0", "2024-03-01", "http://example.com/firmware/q5-1.3.0.bin",
                                      "http://example.com/firmware/q5-1.3.0-notes.html", ""};
    int failures = 0;

    for (const auto& shot : makeGalleryShots (sampleRevision))
    {
        // The path of each written file is printed, so the output lists exactly the pictures that
        // were made.
        if (renderShot (shot, folder))
            std::cout << folder.getChildFile (shot.fileName + ".png").getFullPathName() << "\n";
        else
            ++failures;
    }

    // The default is cleared before the local look and feel is destroyed, so nothing refers to a
    // deleted object; any failed shot makes the exit status 1.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return failures == 0 ? 0 : 1;
}
