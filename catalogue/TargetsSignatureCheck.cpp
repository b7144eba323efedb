/*
 * Decides whether a targets file may be trusted. signatureSourceOf names where the signature
 * lives, checkSignature fetches it under a size cap and asks MinisignVerifier for a verdict, and
 * checkRevisions requires an image hash on every revision. Both checks return an empty string on
 * success and a sentence otherwise, and both pass everything when no trusted keys were given.
 */
#include "catalogue/TargetsSignatureCheck.h"

#include "catalogue/MinisignVerifier.h"

namespace
{
// Fetched up to this, so that a signature that is merely too large is told
// apart from one that cannot be read.
constexpr juce::int64 signatureFetchLimitBytes = 64 * 1024;
} // namespace

TargetsSignatureCheck::TargetsSignatureCheck (std::vector<MinisignPublicKey> keys)
    : trustedKeys (std::move (keys))
{
}

juce::String TargetsSignatureCheck::describeRule() const
{
    if (!isRequired())
        return "Targets files are not checked for signatures: no trusted keys are built in";

    return trustedKeys.size() == 1 ? juce::String ("Targets files must be signed by the trusted key built in")
                                   : "Targets files must be signed by one of the " +
                                         juce::String ((int)trustedKeys.size()) + " trusted keys built in";
}

juce::String TargetsSignatureCheck::signatureSourceOf (const juce::String& source)
{
    // A path judged local gets the suffix at its very end, whatever characters it holds.
    if (isLocalPath (source))
        return source + ".minisig";

    // Example: "t.xml?v=1" has pathEnd 5, giving "t.xml.minisig?v=1"; without '?' or '#' the
    // suffix simply goes at the end.
    const auto pathEnd = source.indexOfAnyOf ("?#");
    return pathEnd < 0 ? source + ".minisig"
                       : source.substring (0, pathEnd) + ".minisig" + source.substring (pathEnd);
}

juce::String TargetsSignatureCheck::checkSignature (const juce::String& source, const juce::MemoryBlock& file,
                                                    DownloadCanceller* canceller) const
{
    if (!isRequired())
        return {};

    const auto signatureSource = signatureSourceOf (source);
    Limits limits;
    // The fetch may read up to 64 KiB, well above maximumSignatureBytes (4096), so an oversized
    // signature arrives whole and is reported as too large rather than as unreadable.
    limits.maximumBytes = signatureFetchLimitBytes;
    const auto signature =
        downloadFileWithLimits (signatureSource, nullptr, nullptr, nullptr, limits, canceller, nullptr);

    if (signature == nullptr)
        return "The targets file has no signature: " + signatureSource + " could not be read";

    if ((juce::int64)signature->getSize() > maximumSignatureBytes)
        return "The targets file's signature is larger than " + juce::String (maximumSignatureBytes) +
               " bytes: " + signatureSource;

    const auto result = MinisignVerifier (trustedKeys).check (file, *signature);

    switch (result.verdict)
    {
    case MinisignVerifier::Verdict::valid:
        return {};
    case MinisignVerifier::Verdict::malformed:
        return "The targets file's signature is not a minisign signature (" + result.detail +
               "): " + signatureSource;
    case MinisignVerifier::Verdict::unknownKey:
        return "The targets file is signed by an unknown key (key ID " + result.detail + ")";
    case MinisignVerifier::Verdict::fileMismatch:
        return "The targets file's signature does not match the file";
    case MinisignVerifier::Verdict::trustedCommentMismatch:
        return "The targets file's signature does not match its trusted comment";
    }

    // Reached only for a verdict value that none of the cases above names.
    return "The targets file's signature could not be checked";
}

juce::String TargetsSignatureCheck::checkRevisions (const TargetsInfo& catalogue) const
{
    if (!isRequired())
        return {};

    // Returns on the first revision without a hash, in document order; a malformed ImageSha256
    // would already have failed parsing.
    for (const auto& product : catalogue)
        for (const auto& revision : product.revisions)
            if (revision.imageSha256.isEmpty())
                return "Revision \"" + revision.version + "\" of product \"" + product.name +
                       "\" has no ImageSha256, which a signed targets file must give for every image";

    return {};
}
