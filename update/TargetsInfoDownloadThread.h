#pragma once

#include "catalogue/FileDownloader.h"
#include "catalogue/TargetsInfo.h"
#include "catalogue/TargetsSignatureCheck.h"
#include "update/PageWorkerThread.h"

#include <memory>

// Fetches the targets file and parses it into the catalogue. The sources (the
// local file beside the program, then the targets URL) are tried in order; the
// first that yields a document that is not a web server's HTML page is the one
// parsed, even if it then fails to parse. With trusted keys, that document must
// be signed (see TargetsSignatureCheck), or it is not parsed at all.
class TargetsInfoDownloadThread final : public PageWorkerThread, private FileDownloader
{
public:
    // What the step came to.
    enum Status
    {
        catalogueRead = 0,
        // The document did not parse, or is not signed as it must be;
        // getErrorText() says why.
        fileDidNotParse = 1,
        // The parser gave no catalogue. parseTargetsInfo always gives one
        // (possibly empty), so this is not produced; kept for the wizard's
        // table of outcomes.
        noCatalogue = 2,
        // No source yielded a document, or the step was cancelled first;
        // getErrorText() says why when a source's server redirected where
        // no download goes.
        noDocument = 3
    };

    // Copies sources and signatureCheck. page (whose modal state the thread
    // ends) and statusReporter may be nullptr. Message thread only.
    TargetsInfoDownloadThread (const juce::StringArray& sources, juce::Component* page,
                               StatusReporter* statusReporter, TargetsSignatureCheck signatureCheck = {});

    // Waits for run() to return if it has not; see PageWorkerThread.
    ~TargetsInfoDownloadThread() override;

    // The results, once run() has returned (finishWithin gave true).
    Status getStatus() const noexcept;
    const juce::String& getErrorText() const noexcept;

    // Hands over the catalogue: nullptr unless the status is catalogueRead, and
    // after the first call.
    std::unique_ptr<TargetsInfo> takeCatalogue() noexcept;

    // The text the thread reads from a source's bytes: UTF-8 up to the first
    // zero byte, without one leading byte-order mark. Malformed sequences never
    // read past the data.
    static juce::String decodeDocumentText (const juce::MemoryBlock& data);

    // True for a reply that is a web page rather than the targets file: the
    // text begins with "<!DOCTYPE HTML", in exactly that letter case.
    static bool isHtmlPage (const juce::String& text);

private:
    void work() override;
    bool obtainDocument (const juce::String& source, juce::MemoryBlock& data, juce::String& text);
    void parse (const juce::String& text);

    const juce::StringArray sources;
    const TargetsSignatureCheck signatureCheck;
    std::unique_ptr<TargetsInfo> catalogue;
    Status status = noDocument;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TargetsInfoDownloadThread)
};
