// Signed targets files: signatures made by Debian's minisign program, as a
// vendor makes them, checked by the program's rules.
#include "catalogue/MinisignPublicKey.h"
#include "catalogue/TargetsSignatureCheck.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MinisignKeyPair.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
class TargetsSignatureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creates a fresh folder and a small targets file. The loop in the first test calls this
        // again so each case starts unsigned.
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (targets.replaceWithText ("<Config><Brand Name=\"Quenby\"/></Config>\n"));
    }

    // Deletes the folder with the file and any signature, so no state passes between cases or
    // tests.
    void TearDown() override { folder.deleteRecursively(); }

    static MinisignPublicKey keyOf (const MinisignKeyPair& pair)
    {
        // Dereferences the optional from parse, relying on every generated pair having a readable
        // public key line.
        return *MinisignPublicKey::parse (pair.getPublicKeyLine());
    }

    juce::MemoryBlock bytesOf (const juce::File& file) const
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    // Checks the targets file at its local path, whose signature is looked for beside it with
    // .minisig appended.
    juce::String check (const std::vector<MinisignPublicKey>& keys) const
    {
        return TargetsSignatureCheck (keys).checkSignature (targets.getFullPathName(), bytesOf (targets),
                                                            nullptr);
    }

    // A fresh UUID in the folder name keeps runs from sharing files.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("tarnfield-signature-test-" + juce::Uuid().toString());
    const juce::File targets = folder.getChildFile ("UpdateTargets.xml");
    const juce::File signature = folder.getChildFile ("UpdateTargets.xml.minisig");
    // Two independent pairs: vendor's key is the one passed to the check, stranger's is not.
    MinisignKeyPair vendor;
    MinisignKeyPair stranger;
};

struct SignatureCase
{
    const char* name;
    // Signs (or not) and damages whatever the case is about.
    std::function<void (TargetsSignatureTest& test, const MinisignKeyPair& vendor,
                        const MinisignKeyPair& stranger, const juce::File& targets,
                        const juce::File& signature)>
        prepare;
    // What the check says, with "SIGNATURE" standing for the signature's path; empty when it holds.
    juce::String expected;
};

TEST_F (TargetsSignatureTest, ATargetsFileIsTakenOnlyWithAWholeSignatureByATrustedKey)
{
    // Covers both signature forms passing whole and failing after any change to the file. It also
    // covers a changed signed comment, an unlisted key reported by its id, and signatures that are
    // missing, over 4096 bytes, too short, or damaged in their second line.
    const SignatureCase cases[] = {
        {"SignedByTheVendor",
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig) { vendor.sign (file, sig); }, ""},
        {"SignedInTheLegacyForm",
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig) { vendor.sign (file, sig, "old", true); },
         ""},
        {"ChangedAfterSigning",
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig)
         {
             vendor.sign (file, sig);
             file.appendText ("<!-- -->");
         },
         "The targets file's signature does not match the file"},
        {"LegacyFormChangedAfterSigning",
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig)
         {
             vendor.sign (file, sig, "old", true);
             file.appendText (" ");
         },
         "The targets file's signature does not match the file"},
        {"TrustedCommentChanged",
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig)
         {
             vendor.sign (file, sig, "timestamp:1 file:UpdateTargets.xml");
             // Only the comment line that the signature also covers changes, so the file signature
             // still holds and the check over that comment is what fails.
             sig.replaceWithText (sig.loadFileAsString().replace ("timestamp:1", "timestamp:2"));
         },
         "The targets file's signature does not match its trusted comment"},
        {"SignedByAStranger",
         [] (auto&, auto&, auto& stranger, auto& file, auto& sig) { stranger.sign (file, sig); },
         "The targets file is signed by an unknown key (key ID STRANGER)"},
        {"NoSignature", [] (auto&, auto&, auto&, auto&, auto&) {},
         "The targets file has no signature: SIGNATURE could not be read"},
        {"SignatureTooLarge",
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig)
         {
             vendor.sign (file, sig);
             // 4000 spaces on top of a minisign signature push the file past the 4096-byte limit.
             sig.appendText (juce::String::repeatedString (" ", 4000));
         },
         "The targets file's signature is larger than 4096 bytes: SIGNATURE"},
        {"NotASignature",
         [] (auto&, auto&, auto&, auto&, auto& sig) { sig.replaceWithText ("<html></html>\n"); },
         "The targets file's signature is not a minisign signature (it has fewer than four lines): "
         "SIGNATURE"},
        {"SignatureLineDamaged",
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig)
         {
             vendor.sign (file, sig);
             auto lines = juce::StringArray::fromLines (sig.loadFileAsString());
             // Line index 1 is the base64 signature line. Dropping four characters leaves it no
             // longer a signature while the file still has four lines.
             lines.set (1, lines[1].dropLastCharacters (4));
             sig.replaceWithText (lines.joinIntoString ("\n"));
         },
         "The targets file's signature is not a minisign signature (its second line is not a signature): "
         "SIGNATURE"},
    };

    // In minisign's public key file the sixth token is the key id after "untrusted comment:
    // minisign public key". It is upper-cased to match the check's message.
    const auto strangerId =
        juce::StringArray::fromTokens (stranger.getPublicKeyFile(), " \n", "")[5].toUpperCase();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // TEST_F already ran SetUp once; calling it again here, and TearDown after each case,
        // gives every case its own fresh file.
        SetUp();
        c.prepare (*this, vendor, stranger, targets, signature);

        // Only the vendor key is passed, so the stranger's signature must be refused.
        EXPECT_EQ (
            check ({keyOf (vendor)}),
            c.expected.replace ("SIGNATURE", signature.getFullPathName()).replace ("STRANGER", strangerId));
        TearDown();
    }
}

TEST_F (TargetsSignatureTest, AnyOfSeveralTrustedKeysWillDoAndNoneAreNeededWithoutKeys)
{
    stranger.sign (targets, signature);
    // A signature by any listed key is enough, and dropping that key makes the same file fail.
    EXPECT_EQ (check ({keyOf (vendor), keyOf (stranger)}), "");
    EXPECT_NE (check ({keyOf (vendor)}), "");

    signature.deleteFile();
    // With no keys the check passes even though the signature file is gone.
    EXPECT_EQ (check ({}), "");
}

// The signature of a downloaded file comes from its URL with ".minisig" on
// the path: the time stamp that keeps caches away stays in the query.
TEST_F (TargetsSignatureTest, TheSignatureOfADownloadedFileIsFetchedBesideIt)
{
    vendor.sign (targets, signature);
    const auto fileBytes = bytesOf (targets);
    // Hex keeps the raw bytes to path-safe characters.
    const auto fileHex = juce::String::toHexString (fileBytes.getData(), (int)fileBytes.getSize(), 0);
    const auto signatureBytes = bytesOf (signature);
    const auto signatureHex =
        juce::String::toHexString (signatureBytes.getData(), (int)signatureBytes.getSize(), 0);
    HttpTestServer server;
    const TargetsSignatureCheck signatureCheck ({keyOf (vendor)});

    // checkSignature fetches the signature itself; fetchLastRequest shows that .minisig was added
    // to the path ahead of the query.
    const auto signedUrl = server.urlFor ("/pair/" + fileHex + "/" + signatureHex + "?nocache=42");
    EXPECT_EQ (signatureCheck.checkSignature (signedUrl, fileBytes, nullptr), "");
    EXPECT_EQ (server.fetchLastRequest().path,
               "/pair/" + fileHex + "/" + signatureHex + ".minisig?nocache=42");

    // With - in place of the signature nothing can be read, and the message names the full URL
    // that was tried, query included.
    const auto unsignedUrl = server.urlFor ("/pair/" + fileHex + "/-?nocache=42");
    EXPECT_EQ (signatureCheck.checkSignature (unsignedUrl, fileBytes, nullptr),
               "The targets file has no signature: " +
                   server.urlFor ("/pair/" + fileHex + "/-.minisig?nocache=42") + " could not be read");
}

TEST (TargetsSignatureSourceTest, MinisigGoesOnThePathBeforeAnyQueryOrFragment)
{
    // Local and Windows paths just gain the suffix; in URLs it goes before ? or #.
    const std::pair<const char*, const char*> cases[] = {
        {"/srv/UpdateTargets.xml", "/srv/UpdateTargets.xml.minisig"},
        {"C:\\Tarnfield\\UpdateTargets.xml", "C:\\Tarnfield\\UpdateTargets.xml.minisig"},
        {"https://example.com/UpdateTargets.xml", "https://example.com/UpdateTargets.xml.minisig"},
        {"https://example.com/UpdateTargets.xml?nocache=1",
         "https://example.com/UpdateTargets.xml.minisig?nocache=1"},
        {"https://example.com/t.xml#top", "https://example.com/t.xml.minisig#top"},
    };

    for (const auto& [source, expected] : cases)
        EXPECT_EQ (TargetsSignatureCheck::signatureSourceOf (source), expected);
}

TEST (TargetsSignatureRevisionsTest, WithKeysEveryRevisionMustNameItsImagesHash)
{
    ProductInfo product;
    product.name = "Pad";
    // The first revision gives a 64-digit hash and a size of 10; the second gives neither.
    product.revisions.push_back ({"1.20", "", "a.bin", "", "", juce::String::repeatedString ("a", 64), 10});
    product.revisions.push_back ({"1.30", "", "b.bin", "", ""});
    const TargetsInfo catalogue{product};
    // A parsed key, so the check runs with a non-empty key list.
    const auto key = MinisignPublicKey::parse ("RWQScQXj0G/JmHk871ctkD7/XfDhf5F9LLZri8TOmvUmMPivmLPQxBfc");
    ASSERT_TRUE (key.has_value());

    EXPECT_EQ (
        TargetsSignatureCheck ({*key}).checkRevisions (catalogue),
        "Revision \"1.30\" of product \"Pad\" has no ImageSha256, which a signed targets file must give "
        "for every image");
    // Without keys, revisions need no hash.
    EXPECT_EQ (TargetsSignatureCheck().checkRevisions (catalogue), "");

    product.revisions.pop_back();
    // Once the revision without a hash is gone, the keyed check passes.
    EXPECT_EQ (TargetsSignatureCheck ({*key}).checkRevisions (TargetsInfo{product}), "");
}

TEST (MinisignPublicKeyTest, KeysAreReadAsMinisignWritesThemAndABadOneSpoilsTheList)
{
    const MinisignKeyPair first;
    const MinisignKeyPair second;
    juce::String error;

    // parseAll takes the whole public key file, comment line included, and the file's comment
    // shows the id the way describe prints it.
    const auto fromFile = MinisignPublicKey::parseAll (first.getPublicKeyFile(), error);
    ASSERT_EQ (fromFile.size(), 1u) << error;
    EXPECT_TRUE (first.getPublicKeyFile().contains ("minisign public key " +
                                                    MinisignPublicKey::describe (fromFile[0].keyId)));

    // Keys may be separated by semicolons or spaces, and error stays empty through these
    // successes.
    EXPECT_EQ (MinisignPublicKey::parseAll (first.getPublicKeyLine() + ";" + second.getPublicKeyLine(), error)
                   .size(),
               2u);
    EXPECT_EQ (MinisignPublicKey::parseAll (first.getPublicKeyLine() + " " + second.getPublicKeyLine(), error)
                   .size(),
               2u);
    EXPECT_EQ (error, "");

    // One bad key empties the whole result, and the error quotes that key.
    EXPECT_TRUE (MinisignPublicKey::parseAll (first.getPublicKeyLine() + ";RWQnotakey", error).empty());
    EXPECT_EQ (error, "\"RWQnotakey\" is not a minisign public key");
}

// As minisign prints them in its files and messages; one of the CI runs met
// the second, which once came out with a leading zero.
TEST (MinisignPublicKeyTest, KeyIdsAreShownAsMinisignShowsThem)
{
    // describe reads the eight id bytes last to first as one hex number, so the first id's last
    // byte 0x98 leads. The second ends in 0x04 and prints as 15 digits with no leading zero.
    EXPECT_EQ (MinisignPublicKey::describe ({0x12, 0x71, 0x05, 0xE3, 0xD0, 0x6F, 0xC9, 0x98}),
               "98C96FD0E3057112");
    EXPECT_EQ (MinisignPublicKey::describe ({0xA3, 0xD3, 0x61, 0xB8, 0x6D, 0xB8, 0xEE, 0x04}),
               "4EEB86DB861D3A3");
}
} // namespace
