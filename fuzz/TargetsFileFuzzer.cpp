// Targets files from arbitrary bytes, read the way the targets worker reads
// them: UTF-8 up to the first zero byte, web server pages set aside, then the
// text handed to the parser. Each must give a catalogue or an
// XmlParseException, the same way every time, and never crash, hang or exhaust
// the stack. Where the guard in front of JUCE's reader lets a text through,
// the reader's nesting must stay within the guard's bound, and parsing the
// document built from the text must come to the same result.

#include "catalogue/TargetsInfoParser.h"
#include "catalogue/XmlReaderGuard.h"
#include "fuzz/FuzzCheck.h"
#include "update/TargetsInfoDownloadThread.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace
{
bool sameRevision (const RevisionInfo& a, const RevisionInfo& b)
{
    return a.version == b.version && a.releaseDate == b.releaseDate && a.imageUrl == b.imageUrl &&
           a.releaseNotesUrl == b.releaseNotesUrl && a.specialPostInstructions == b.specialPostInstructions &&
           a.imageSha256 == b.imageSha256 && a.imageSize == b.imageSize;
}

bool samePort (const PortInfo& a, const PortInfo& b)
{
    return a.name == b.name && a.count == b.count;
}

template <typename Item, typename Same>
bool sameList (const std::vector<Item>& a, const std::vector<Item>& b, Same same)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), same);
}

bool sameProduct (const ProductInfo& a, const ProductInfo& b)
{
    return a.name == b.name && a.productId == b.productId && a.updateProductId == b.updateProductId &&
           a.familyId == b.familyId && a.brand == b.brand &&
           a.specialPreInstructions == b.specialPreInstructions &&
           sameList (a.revisions, b.revisions, sameRevision) && sameList (a.ports, b.ports, samePort);
}

bool sameCatalogue (const TargetsInfo& a, const TargetsInfo& b)
{
    return sameList (a, b, sameProduct);
}

// The catalogue, or the failure's message.
struct Outcome
{
    std::optional<TargetsInfo> catalogue;
    std::string failure;

    bool operator== (const Outcome& other) const
    {
        if (catalogue.has_value() != other.catalogue.has_value() || failure != other.failure)
            return false;

        return !catalogue || sameCatalogue (*catalogue, *other.catalogue);
    }
};

Outcome parse (const juce::String& text)
{
    Outcome outcome;

    try
    {
        outcome.catalogue = parseTargetsInfo (text);
    }
    catch (const XmlParseException& e)
    {
        // JUCE's reader gives up on some texts (one without any element, for
        // one) without saying why; its empty text is passed on as it is.
        outcome.failure = e.what();
        fuzzCheck (juce::CharPointer_UTF8::isValidString (e.what(), (int)outcome.failure.size()),
                   "the failure message is not UTF-8");
    }

    return outcome;
}

Outcome parseDocument (const juce::String& text)
{
    Outcome outcome;

    try
    {
        juce::XmlDocument document (text);
        outcome.catalogue = parseTargetsInfo (document);
    }
    catch (const XmlParseException& e)
    {
        outcome.failure = e.what();
    }

    return outcome;
}

// Counted without recursion, so that the count itself cannot be what runs
// out of stack.
size_t nestingDepthOf (const juce::XmlElement& root)
{
    size_t deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, size_t>> pending{{&root, 1}};

    while (!pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);

        for (auto* child : element->getChildIterator())
            if (!child->isTextElement())
                pending.emplace_back (child, depth + 1);
    }

    return deepest;
}

// The guard let the text through: the reader may be run on it directly.
void checkGuardedText (const juce::String& text, const Outcome& outcome)
{
    fuzzCheck (parseDocument (text) == outcome, "the guard changed the outcome of a text it let through");

    juce::XmlDocument document (text);

    if (const auto root = document.getDocumentElement())
        fuzzCheck (nestingDepthOf (*root) <= XmlReaderGuard::nestingDepthBound (text),
                   "the reader nested deeper than the guard's bound");
}

bool wasRefusedByGuard (const juce::String& text)
{
    try
    {
        XmlReaderGuard::check (text);
        return false;
    }
    catch (const XmlParseException&)
    {
        return true;
    }
}

void checkBrandCodes (const TargetsInfo& catalogue)
{
    for (const auto& product : catalogue)
        fuzzCheck (product.brand == BrandCode::Unknown || product.brand == BrandCode::Quenby ||
                       product.brand == BrandCode::Strella,
                   "a brand code outside the known ones");
}

// The download step compares these with the image as they stand: a hash in
// any other shape, or a negative size, could never match and must have been
// refused with the catalogue.
void checkImageChecks (const TargetsInfo& catalogue)
{
    for (const auto& product : catalogue)
    {
        for (const auto& revision : product.revisions)
        {
            fuzzCheck (revision.imageSha256.isEmpty() ||
                           (revision.imageSha256.length() == 64 &&
                            revision.imageSha256.containsOnly ("0123456789abcdef")),
                       "an image hash that is not 64 lowercase hexadecimal digits");
            fuzzCheck (!revision.imageSize.has_value() || *revision.imageSize >= 0, "a negative image size");
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock file (data, size);
    const auto text = TargetsInfoDownloadThread::decodeDocumentText (file);

    if (TargetsInfoDownloadThread::isHtmlPage (text))
        return 0;

    const auto outcome = parse (text);
    fuzzCheck (parse (text) == outcome, "the same targets file parsed twice gives different results");

    if (!wasRefusedByGuard (text))
        checkGuardedText (text, outcome);

    if (outcome.catalogue)
    {
        checkBrandCodes (*outcome.catalogue);
        checkImageChecks (*outcome.catalogue);

        const TargetsInfo copy = *outcome.catalogue;
        fuzzCheck (sameCatalogue (copy, *outcome.catalogue), "a copied catalogue differs");
    }

    return 0;
}
