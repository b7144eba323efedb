#pragma once

#include "catalogue/FileDownloader.h"
#include "catalogue/MinisignPublicKey.h"
#include "catalogue/TargetsInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

// What a targets file must show before it is trusted, in a build with trusted
// keys: a minisign signature by one of them at the same location with
// ".minisig" appended to its path, and an ImageSha256 for every revision, so
// that the signature covers the images too. A build without keys trusts every
// targets file. Whoever controls the server, or a mirror in front of it, can
// otherwise name any image with a matching hash.
class TargetsSignatureCheck final : private FileDownloader
{
public:
    // The largest signature file taken; a minisign signature is about 300 bytes.
    static constexpr juce::int64 maximumSignatureBytes = 4096;

    // Without keys: every targets file is trusted.
    TargetsSignatureCheck() = default;

    explicit TargetsSignatureCheck (std::vector<MinisignPublicKey> trustedKeys);

    // True when the build has trusted keys, and every targets file must be signed.
    bool isRequired() const noexcept { return !trustedKeys.empty(); }

    // What --version says of the rule: which build this is.
    juce::String describeRule() const;

    // Fetches the signature of the targets file read from `source` and checks
    // it against `file`, that file's bytes. Empty when the signature holds or
    // none is required; otherwise the sentence that says what is wrong. A
    // signature that cannot be read counts as none. canceller (may be
    // nullptr) stops the fetch as it stops downloads.
    juce::String checkSignature (const juce::String& source, const juce::MemoryBlock& file,
                                 DownloadCanceller* canceller) const;

    // Empty when every revision gives its image's SHA-256, or none need;
    // otherwise names the first revision that does not.
    juce::String checkRevisions (const TargetsInfo& catalogue) const;

    // `source` with ".minisig" appended to its path: before a URL's query or
    // fragment, so that the time stamp that keeps caches away stays on.
    static juce::String signatureSourceOf (const juce::String& source);

private:
    const std::vector<MinisignPublicKey> trustedKeys{};
};
