#pragma once

#include "catalogue/FileDownloader.h"
#include "catalogue/TargetsInfo.h"
#include "catalogue/TargetsSignatureCheck.h"

// Reads the catalogue from the first of several targets sources that yields a
// document that is not a web server's HTML page, by the same rules as the
// wizard: that document is the one parsed, even if it then fails to parse,
// and with trusted keys it must be signed (see TargetsSignatureCheck).
class TargetsCatalogueReader final : private FileDownloader
{
public:
    // signatureCheck must outlive the reader.
    explicit TargetsCatalogueReader (const TargetsSignatureCheck& signatureCheck);

    struct Outcome
    {
        enum class Status
        {
            read,
            // The document did not parse, or is not signed as it must be;
            // errorText says why.
            invalid,
            // No source yielded a document; errorText says why when a
            // source's server redirected where no download goes.
            noDocument
        };

        Status status = Status::noDocument;
        TargetsInfo catalogue;
        juce::String errorText;
    };

    // canceller (may be nullptr) stops the read from another thread, even one
    // still connecting; a cancelled read tries no further source.
    Outcome read (const juce::StringArray& sources, DownloadCanceller* canceller = nullptr) const;

private:
    const TargetsSignatureCheck& signatureCheck;
};
