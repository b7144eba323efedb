#pragma once

#include <juce_core/juce_core.h>

// A minisign key pair made by Debian's minisign program in a folder of its
// own, and signatures made with it: what a vendor does, so that the program's
// checks are tried against the real tool's files rather than our own idea of
// them. Throws std::runtime_error when minisign fails.
class MinisignKeyPair
{
public:
    // Makes a new pair, without a password, in a new temporary folder.
    MinisignKeyPair();

    // The pair minisign made earlier as key.pub and key.sec in `folder`,
    // which is left as it is.
    explicit MinisignKeyPair (const juce::File& folder);

    // Deletes the folder of a pair made here.
    ~MinisignKeyPair();

    // The public key's base64 line, as a build is given it.
    juce::String getPublicKeyLine() const;

    // The whole .pub file: its comment line and the key line.
    juce::String getPublicKeyFile() const;

    // Signs `file` into `signature` with the trusted comment given; legacy
    // makes minisign's old form, which signs the file itself rather than its
    // hash.
    void sign (const juce::File& file, const juce::File& signature,
               const juce::String& trustedComment = "timestamp", bool legacy = false) const;

private:
    const juce::File folder;
    const bool madeHere;

    JUCE_DECLARE_NON_COPYABLE (MinisignKeyPair)
};
