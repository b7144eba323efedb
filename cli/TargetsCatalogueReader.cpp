#include "cli/TargetsCatalogueReader.h"

#include "catalogue/TargetsDocumentText.h"
#include "catalogue/TargetsInfoParser.h"

TargetsCatalogueReader::TargetsCatalogueReader (const TargetsSignatureCheck& check)
    : signatureCheck (check)
{
}

TargetsCatalogueReader::Outcome TargetsCatalogueReader::read (const juce::StringArray& sources,
                                                              DownloadCanceller* canceller) const
{
    Outcome outcome;

    for (const auto& source : sources)
    {
        if (canceller != nullptr && canceller->isCancelled())
            break;

        juce::String refusal;
        const auto data = downloadFile (source, nullptr, nullptr, nullptr, canceller, &refusal);

        if (refusal.isNotEmpty())
            outcome.errorText = refusal;

        if (data == nullptr)
            continue;

        const auto text = TargetsDocumentText::decode (*data);

        if (TargetsDocumentText::isHtmlPage (text))
            continue;

        // An unsigned file is not parsed at all: its text is not trusted yet.
        outcome.errorText = signatureCheck.checkSignature (source, *data, canceller);

        if (outcome.errorText.isNotEmpty())
        {
            outcome.status = Outcome::Status::invalid;
            return outcome;
        }

        try
        {
            // The text overload guards JUCE's XML reader against hostile input.
            outcome.catalogue = parseTargetsInfo (text);
            outcome.errorText = signatureCheck.checkRevisions (outcome.catalogue);
            outcome.status = outcome.errorText.isEmpty() ? Outcome::Status::read : Outcome::Status::invalid;
        }
        catch (const std::exception& e)
        {
            // A parse error, or anything else that kept the document found from
            // becoming a catalogue: to the user, an invalid targets file.
            outcome.status = Outcome::Status::invalid;
            outcome.errorText = juce::String::fromUTF8 (e.what());
        }

        return outcome;
    }

    return outcome;
}
