// The wizard of a build with a trusted key: a targets file that is not signed
// by it, or that leaves an image's hash out, ends on "Invalid Targets File"
// with the reason as the details; a signed one leads on to the devices.
#include "UpdateWizardFixture.h"

#include "platform/Sha256.h"
#include "tests/support/MinisignKeyPair.h"

namespace
{
using namespace UpdateWizardFixture;

TEST_F (UpdateWizardTest, WithATrustedKeyOnlyATargetsFileSignedByItLeadsOnToTheDevices)
{
    const MinisignKeyPair vendor;
    const MinisignKeyPair stranger;
    trustedKeys = {*MinisignPublicKey::parse (vendor.getPublicKeyLine())};
    const auto signature = folder.getChildFile ("UpdateTargets.xml.minisig");

    auto hashed = newerRevision();
    hashed.imageSha256 = Sha256::hexDigestOf (image.getData(), image.getSize());

    struct Case
    {
        const char* name;
        TestRevision revision;
        const MinisignKeyPair* signer;
        // The results page's details; empty when the walk reaches the device page.
        juce::String details;
    };

    const auto strangerId = juce::StringArray::fromTokens (stranger.getPublicKeyFile(), " \n", "")[5];
    const Case cases[] = {
        {"SignedByTheVendor", hashed, &vendor, ""},
        {"Unsigned", hashed, nullptr,
         "The targets file has no signature: " + signature.getFullPathName() + " could not be read"},
        {"SignedByAStranger", hashed, &stranger,
         "The targets file is signed by an unknown key (key ID " + strangerId + ")"},
        {"SignedWithoutTheImagesHash", newerRevision(), &vendor,
         "Revision \"1.30\" of product \"Bench Synth\" has no ImageSha256, which a signed targets file must "
         "give "
         "for every image"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAfresh();
        plugDevice ("Emulated MIDI");
        writeTargets ({c.revision});
        signature.deleteFile();

        if (c.signer != nullptr)
            c.signer->sign (targetsFile, signature);

        makeWizard();
        click (wizard->getNextButton());

        if (c.details.isEmpty())
            EXPECT_TRUE (isOn (wizard->getSelectDevicePage()));
        else
            expectResults ("Invalid Targets File", "The downloaded targets file is corrupt or invalid",
                           c.details);
    }
}
} // namespace
