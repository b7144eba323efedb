/*
 * Checks that a page shown in a desktop window paints opaque white, and that a new caption leaves
 * the description alone.
 */
#include "wizard/WizardPage.h"

#include <gtest/gtest.h>

namespace
{
TEST (WizardPageTest, PaintsItselfOpaqueWhiteInARealWindow)
{
    WizardPage page ("Caption", "Description");
    page.setSize (40, 30);
    page.addToDesktop (0);
    page.setVisible (true);

    const auto image = page.createComponentSnapshot (page.getLocalBounds());
    // Pixel (20, 15) is the centre of the 40 by 30 page.
    EXPECT_EQ (image.getPixelAt (20, 15).getARGB(), 0xFFFFFFFFu);

    page.setCaption ("Changed");
    EXPECT_EQ (page.getCaption(), "Changed");
    EXPECT_EQ (page.getDescription(), "Description");
}
} // namespace
