/*
 * Runs the minisign tool as a child process for each key and signature operation, with key.pub and
 * key.sec in one folder that is removed on destruction only when this object created it.
 */
#include "tests/support/MinisignKeyPair.h"

#include <stdexcept>

namespace
{
void run (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (!process.start (command))
        throw std::runtime_error ("minisign did not start (is it installed?)");

    // Output is collected before waiting so it can go into the error message; a run that takes
    // over 30 seconds or exits non-zero throws.
    const auto output = process.readAllProcessOutput();

    if (!process.waitForProcessToFinish (30000) || process.getExitCode() != 0)
        throw std::runtime_error ("minisign failed: " + output.toStdString());
}
} // namespace

// A fresh UUID in the folder name keeps pairs made by concurrent tests apart.
MinisignKeyPair::MinisignKeyPair()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("tarnfield-minisign-" + juce::Uuid().toString()))
    , madeHere (true)
{
    if (!folder.createDirectory())
        throw std::runtime_error ("cannot create a folder for the key pair");

    run ({"minisign", "-G", "-W", "-p", folder.getChildFile ("key.pub").getFullPathName(), "-s",
          folder.getChildFile ("key.sec").getFullPathName()});
}

MinisignKeyPair::MinisignKeyPair (const juce::File& folderWithKeys)
    : folder (folderWithKeys)
    , madeHere (false)
{
}

MinisignKeyPair::~MinisignKeyPair()
{
    if (madeHere)
        folder.deleteRecursively();
}

juce::String MinisignKeyPair::getPublicKeyFile() const
{
    return folder.getChildFile ("key.pub").loadFileAsString();
}

juce::String MinisignKeyPair::getPublicKeyLine() const
{
    // Trimmed first so a trailing newline adds no empty line; index 1 is the line after the
    // comment, and an unreadable file gives an empty string.
    return juce::StringArray::fromLines (getPublicKeyFile().trim())[1];
}

void MinisignKeyPair::sign (const juce::File& file, const juce::File& signature,
                            const juce::String& trustedComment, bool legacy) const
{
    juce::StringArray command{"minisign", "-S",
                              "-s",       folder.getChildFile ("key.sec").getFullPathName(),
                              "-m",       file.getFullPathName(),
                              "-x",       signature.getFullPathName(),
                              "-t",       trustedComment};

    if (legacy)
        command.add ("-l");

    run (command);
}
