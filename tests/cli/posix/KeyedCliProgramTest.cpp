// tarnfield-cli as a vendor builds it, with a trusted key built in: the
// targets file it reads must carry a signature by that key, made by minisign,
// and name the hash of every image. Run as a program, as a script runs it.
#include "tests/support/MinisignKeyPair.h"

#include <gtest/gtest.h>

#include <functional>

#ifndef TARNFIELD_KEYED_CLI_PROGRAM
#error "TARNFIELD_KEYED_CLI_PROGRAM must name tarnfield-cli built with the test signing key"
#endif

namespace
{
// The exit status the program gives when it refuses the targets file. The table test below tells a
// refusal from acceptance by this value, so an accepted file only has to end with some other
// status.
constexpr int invalidTargetsFileStatus = 5;

// One finished run of the program. Standard output and errors are captured together in one string,
// so a check on the text sees a message whichever stream carried it.
struct ProgramRun
{
    int exitStatus;
    juce::String output;
};

// Starts the keyed program with the given arguments after its path, reads its output, then waits
// up to 30 s for it to end. A program that does not start gives status -1 and the text "did not
// start", which no expectation in this file accepts.
ProgramRun runKeyedCli (const juce::StringArray& arguments)
{
    juce::ChildProcess program;
    juce::StringArray command (TARNFIELD_KEYED_CLI_PROGRAM);
    command.addArray (arguments);

    if (!program.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {-1, "did not start"};

    // Output is read before the wait, and the exit code is taken after the wait whether or not the
    // 30 s ran out.
    const auto output = program.readAllProcessOutput();
    program.waitForProcessToFinish (30000);
    return {(int)program.getExitCode(), output};
}

// Builds a targets file with one Quenby product, one revision "1.30" and one port named "No Such
// Port", so a file the program takes leads to a scan that finds nothing. With withImageHashes the
// revision gets an ImageSha256 of "ab" repeated 32 times, which is 64 hex characters. Without it
// the attribute is left out, and that is the case the signed-file rule refuses.
juce::String targetsText (bool withImageHashes)
{
    const auto hash =
        withImageHashes ? " ImageSha256=\"" + juce::String::repeatedString ("ab", 32) + "\"" : "";
    return "<Config><Brand Name=\"Quenby\"><Family FamilyID=\"0x20\"><Product Name=\"Pad\" "
           "ProductID=\"0x05\">"
           "<Revisions><Revision Version=\"1.30\" ImageUrl=\"/srv/pad-1.30.bin\"" +
           hash +
           "/></Revisions><Ports><Port Name=\"No Such Port\"/></Ports></Product></Family></Brand></Config>\n";
}

// Each test gets its own folder in the temp directory, named with a new UUID. SetUp creates the
// folder and TearDown deletes it with everything in it.
class KeyedCliProgramTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("tarnfield-keyed-cli-" + juce::Uuid().toString());
    const juce::File targets = folder.getChildFile ("UpdateTargets.xml");
    // The signature is kept beside the targets file under its name plus ".minisig". The Unsigned
    // case expects the program to report that exact path.
    const juce::File signature = folder.getChildFile ("UpdateTargets.xml.minisig");
    // vendor loads the key pair from the folder of the key the program was built to trust.
    // stranger comes from the default constructor, and its signatures are expected to be refused
    // as an unknown key.
    const MinisignKeyPair vendor{juce::File (TARNFIELD_SIGNING_KEY_FOLDER)};
    const MinisignKeyPair stranger;
};

// The version text must exit with 0 and end with the line saying that targets files must be
// signed.
TEST_F (KeyedCliProgramTest, VersionSaysThatTargetsFilesMustBeSigned)
{
    const auto run = runKeyedCli ({"--version"});
    EXPECT_EQ (run.exitStatus, 0);
    EXPECT_TRUE (run.output.endsWith ("\nTargets files must be signed by the trusted key built in\n"))
        << run.output;
}

// One row of the table: a name for the trace, whether the revision names its image hash, how the
// signature file is made, and the expected refusal.
struct KeyedCase
{
    const char* name;
    bool withImageHashes;
    // Prepares the signature for the case, given the fixture, both key pairs and both files. It
    // may do nothing (Unsigned), sign with either key, or sign and then change the file.
    std::function<void (const KeyedCliProgramTest& test, const MinisignKeyPair& vendor,
                        const MinisignKeyPair& stranger, const juce::File& targets,
                        const juce::File& signature)>
        sign;
    // What the error line says after "The downloaded targets file is corrupt or invalid: "; empty when the
    // file is taken (and the run goes on to the scan, which finds nothing here).
    juce::String refusal;
};

TEST_F (KeyedCliProgramTest, OnlyASignedTargetsFileThatNamesEveryImagesHashIsRead)
{
    // In the Unsigned refusal, SIGNATURE is replaced further down by the signature file's full
    // path before the output is searched for it.
    const KeyedCase cases[] = {
        {"SignedWithHashes", true,
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig) { vendor.sign (file, sig); }, ""},
        {"Unsigned", true, [] (auto&, auto&, auto&, auto&, auto&) {},
         "The targets file has no signature: SIGNATURE could not be read"},
        {"SignedByAStranger", true,
         [] (auto&, auto&, auto& stranger, auto& file, auto& sig) { stranger.sign (file, sig); },
         "The targets file is signed by an unknown key"},
        {"ChangedAfterSigning", true,
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig)
         {
             // Signing comes first and the edit second. Changing "1.30" to "1.31" leaves a
             // signature over the old bytes, which must then fail to match.
             vendor.sign (file, sig);
             file.replaceWithText (file.loadFileAsString().replace ("1.30", "1.31"));
         },
         "The targets file's signature does not match the file"},
        {"SignedWithoutHashes", false,
         [] (auto&, auto& vendor, auto&, auto& file, auto& sig) { vendor.sign (file, sig); },
         "Revision \"1.30\" of product \"Pad\" has no ImageSha256, which a signed targets file must give for "
         "every image"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The signature is removed before each case. Without this, Unsigned, which comes right
        // after SignedWithHashes, would find the vendor's signature over an identical file and be
        // accepted.
        signature.deleteFile();
        // The targets text is rewritten every time, so the edit made by ChangedAfterSigning does
        // not carry into the next case.
        ASSERT_TRUE (targets.replaceWithText (targetsText (c.withImageHashes)));
        c.sign (*this, vendor, stranger, targets, signature);

        // "list" makes the program read the targets file and then scan; only the outcome of
        // reading the targets file is checked here.
        const auto run = runKeyedCli ({"--targets", targets.getFullPathName(), "list"});

        // For an accepted file, the status must differ from invalidTargetsFileStatus and the
        // output must not mention "targets file" at all.
        if (c.refusal.isEmpty())
        {
            EXPECT_NE (run.exitStatus, invalidTargetsFileStatus) << run.output;
            EXPECT_FALSE (run.output.contains ("targets file")) << run.output;
        }
        else
        {
            // For a refused file, the status must be exactly invalidTargetsFileStatus and the
            // output must carry the whole error line, prefix included.
            EXPECT_EQ (run.exitStatus, invalidTargetsFileStatus) << run.output;
            EXPECT_TRUE (run.output.contains ("The downloaded targets file is corrupt or invalid: " +
                                              c.refusal.replace ("SIGNATURE", signature.getFullPathName())))
                << run.output;
        }
    }
}
} // namespace
