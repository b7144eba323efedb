#include "update/TargetsInfoDownloadThread.h"

#include "catalogue/TargetsDocumentText.h"
#include "catalogue/TargetsInfoParser.h"
#include "catalogue/XmlParseException.h"

namespace
{
const char* const locatingText = "Locating targets file...";
} // namespace

TargetsInfoDownloadThread::TargetsInfoDownloadThread (const juce::StringArray& sourcesToTry,
                                                      juce::Component* page, StatusReporter* statusReporter,
                                                      TargetsSignatureCheck check)
    : PageWorkerThread ("Downloading", page, statusReporter, nullptr)
    , sources (sourcesToTry)
    , signatureCheck (std::move (check))
{
}

TargetsInfoDownloadThread::~TargetsInfoDownloadThread()
{
    stopAndWaitForRunToReturn();
}

TargetsInfoDownloadThread::Status TargetsInfoDownloadThread::getStatus() const noexcept
{
    jassert (!isThreadRunning());
    return status;
}

const juce::String& TargetsInfoDownloadThread::getErrorText() const noexcept
{
    jassert (!isThreadRunning());
    return errorText;
}

std::unique_ptr<TargetsInfo> TargetsInfoDownloadThread::takeCatalogue() noexcept
{
    jassert (!isThreadRunning());
    return std::move (catalogue);
}

juce::String TargetsInfoDownloadThread::decodeDocumentText (const juce::MemoryBlock& data)
{
    return TargetsDocumentText::decode (data);
}

bool TargetsInfoDownloadThread::isHtmlPage (const juce::String& text)
{
    return TargetsDocumentText::isHtmlPage (text);
}

void TargetsInfoDownloadThread::work()
{
    for (const auto& source : sources)
    {
        // After a Cancel no new connection is opened.
        if (shouldStopWork())
            return;

        juce::MemoryBlock data;
        juce::String text;

        if (obtainDocument (source, data, text))
        {
            // An unsigned file is not parsed at all: its text is not trusted yet.
            const auto refusal = signatureCheck.checkSignature (source, data, getDownloadCanceller());

            if (refusal.isNotEmpty())
            {
                status = fileDidNotParse;
                errorText = refusal;
                return;
            }

            parse (text);
            return;
        }
    }
}

bool TargetsInfoDownloadThread::obtainDocument (const juce::String& source, juce::MemoryBlock& document,
                                                juce::String& text)
{
    try
    {
        reportStatus (locatingText);

        juce::String refusal;
        auto data = downloadFile (source, &PageWorkerThread::shouldAbortDownload, this, getStatusReporter(),
                                  getDownloadCanceller(), &refusal);

        if (refusal.isNotEmpty())
            errorText = refusal;

        if (data == nullptr)
            return false;

        text = decodeDocumentText (*data);
        document = std::move (*data);
    }
    catch (...)
    {
        // The downloader itself never throws; whatever failed here (a reporter,
        // memory for the text) means this source yielded no document, as one
        // that cannot be reached.
        return false;
    }

    return !isHtmlPage (text);
}

void TargetsInfoDownloadThread::parse (const juce::String& text)
{
    try
    {
        // The text overload checks the text before JUCE's XML reader sees it:
        // the reader crashes or never ends on some texts a server could send.
        catalogue = std::make_unique<TargetsInfo> (parseTargetsInfo (text));
        errorText = signatureCheck.checkRevisions (*catalogue);

        if (errorText.isNotEmpty())
        {
            catalogue.reset();
            status = fileDidNotParse;
            return;
        }

        status = catalogueRead;
    }
    catch (const XmlParseException& e)
    {
        status = fileDidNotParse;
        errorText = juce::String::fromUTF8 (e.what());
    }
    catch (...)
    {
        // The file was found but could not be turned into a catalogue, which
        // is what the "invalid targets file" outcome tells the user; the text
        // says why.
        catalogue.reset();
        status = fileDidNotParse;
        errorText = describeCurrentException();

        if (errorText.isEmpty())
            errorText = "An unexpected error occurred while reading the targets file";
    }
}
