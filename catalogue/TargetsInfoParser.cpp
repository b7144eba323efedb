#include "catalogue/TargetsInfoParser.h"

#include "catalogue/XmlReaderGuard.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace
{
const char* const invalidElementPrefix = "Invalid element encountered. Expecting ";
const char* const unexpectedRevisionMessage = "Invalid element encountered. Expecting \"Revision\"";

// JUCE keeps a CDATA section as text even when it holds only whitespace;
// such text carries no more meaning between elements than plain whitespace.
bool isBlankCharacterData (const juce::XmlElement& element)
{
    return element.isTextElement() && !element.getText().containsNonWhitespaceChars();
}

// Calls visit for each child that takes part in the schema check, in
// document order. Character data is a child without a tag name, so a non-blank
// run of it fails that check. The children are visited where they stand, not
// gathered first: a file of millions of siblings would cost a pointer for each
// of them before the first was even looked at.
template <typename Visit> void forEachChildToCheck (const juce::XmlElement& parent, Visit&& visit)
{
    for (auto* child : parent.getChildIterator())
        if (!isBlankCharacterData (*child))
            visit (*child);
}

void expectTagName (const juce::XmlElement& element, const char* expectedName)
{
    if (element.getTagName() != expectedName)
        throw XmlParseException (juce::String (invalidElementPrefix) + expectedName);
}

// XmlElement::getChildByName would accept any letter case too, but asserts in
// debug builds when the case differs, which is legal here.
const juce::XmlElement* findFirstChildIgnoringCase (const juce::XmlElement& parent, const char* name)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;

    return nullptr;
}

// XmlElement's own attribute lookup is case-sensitive; catalogue authors are
// not expected to be.
juce::String readAttribute (const juce::XmlElement& element, const char* name, const char* defaultValue)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i).equalsIgnoreCase (name))
            return element.getAttributeValue (i);

    return defaultValue;
}

int hexDigitValue (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9')
        return (int)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (int)(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return (int)(c - 'A') + 10;
    return -1;
}

// Every hex digit anywhere in the text counts, so "0x7F", "7F" and "7f" agree
// (the "x" is skipped and the leading 0 adds nothing). Digits beyond eight
// shift the oldest ones out of the 32 bits.
int32_t parseHexDigits (const juce::String& text)
{
    uint32_t value = 0;

    for (auto c : text)
    {
        const auto digit = hexDigitValue (c);

        if (digit >= 0)
            value = (value << 4) | (uint32_t)digit;
    }

    return static_cast<int32_t> (value);
}

bool isAsciiSpace (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads text as atoi does (leading whitespace, optional sign, digits up to the
// first other character), but saturates at the 32-bit limits where atoi's
// result would be undefined.
int32_t parseDecimalLeniently (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (isAsciiSpace (*p))
        ++p;

    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    const int64_t limit = negative ? -(int64_t)std::numeric_limits<int32_t>::min()
                                   : (int64_t)std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = std::min (magnitude * 10 + (int64_t)(*p - '0'), limit);

    return static_cast<int32_t> (negative ? -magnitude : magnitude);
}

BrandCode brandCodeForName (const juce::String& name)
{
    if (name == "Quenby")
        return BrandCode::Quenby;
    if (name == "Strella")
        return BrandCode::Strella;
    return BrandCode::Unknown;
}

bool hasAttribute (const juce::XmlElement& element, const char* name)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i).equalsIgnoreCase (name))
            return true;

    return false;
}

// Unlike the other attributes, the image's size and hash do not fall back to
// a default: a check that a typing error quietly switched off would let any
// image through.
juce::String invalidImageAttribute (const char* name, const RevisionInfo& revision,
                                    const juce::String& productName, const char* expected)
{
    return juce::String ("Invalid ") + name + " in revision \"" + revision.version + "\" of product \"" +
           productName + "\": expected " + expected;
}

bool isSha256Text (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}

// A plain decimal byte count: digits only, small enough for any file the
// downloader accepts to be told apart from it.
std::optional<juce::int64> parseByteCount (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 18 || !text.containsOnly ("0123456789"))
        return std::nullopt;

    return text.getLargeIntValue();
}

RevisionInfo readRevision (const juce::XmlElement& revision, const juce::String& productName)
{
    RevisionInfo info;
    info.version = readAttribute (revision, "Version", "Unspecified");
    info.releaseDate = readAttribute (revision, "ReleaseDate", "Unspecified");
    info.imageUrl = readAttribute (revision, "ImageUrl", "");
    info.releaseNotesUrl = readAttribute (revision, "ReleaseNotesUrl", "");
    info.specialPostInstructions = readAttribute (revision, "SpecialPostInstructions", "");

    if (hasAttribute (revision, "ImageSha256"))
    {
        const auto hash = readAttribute (revision, "ImageSha256", "");

        if (!isSha256Text (hash))
            throw XmlParseException (
                invalidImageAttribute ("ImageSha256", info, productName, "64 hexadecimal digits"));

        info.imageSha256 = hash.toLowerCase();
    }

    if (hasAttribute (revision, "ImageSize"))
    {
        info.imageSize = parseByteCount (readAttribute (revision, "ImageSize", ""));

        if (!info.imageSize.has_value())
            throw XmlParseException (
                invalidImageAttribute ("ImageSize", info, productName, "a decimal number of bytes"));
    }

    return info;
}

PortInfo readPort (const juce::XmlElement& port)
{
    PortInfo info;
    info.name = readAttribute (port, "Name", "");
    info.count = parseDecimalLeniently (readAttribute (port, "Count", "1"));
    return info;
}

ProductInfo readProduct (const juce::XmlElement& product, BrandCode brand, uint8_t familyId)
{
    ProductInfo info;
    info.name = readAttribute (product, "Name", "Unspecified");
    info.productId = parseHexDigits (readAttribute (product, "ProductID", "0x7F"));

    const auto updateProductIdText = readAttribute (product, "UpdateProductID", "");
    info.updateProductId =
        updateProductIdText.isEmpty() ? info.productId : parseHexDigits (updateProductIdText);

    info.familyId = familyId;
    info.brand = brand;
    info.specialPreInstructions = readAttribute (product, "SpecialPreInstructions", "");

    if (auto* revisions = findFirstChildIgnoringCase (product, "Revisions"))
    {
        forEachChildToCheck (*revisions,
                             [&info] (const juce::XmlElement& revision)
                             {
                                 if (revision.getTagName() != "Revision")
                                     throw XmlParseException (unexpectedRevisionMessage);

                                 info.revisions.push_back (readRevision (revision, info.name));
                             });
    }

    if (auto* ports = findFirstChildIgnoringCase (product, "Ports"))
    {
        forEachChildToCheck (*ports,
                             [&info] (const juce::XmlElement& port)
                             {
                                 expectTagName (port, "Port");
                                 info.ports.push_back (readPort (port));
                             });
    }

    return info;
}

void readFamily (const juce::XmlElement& family, BrandCode brand, TargetsInfo& targets)
{
    const auto familyId =
        static_cast<uint8_t> (parseHexDigits (readAttribute (family, "FamilyID", "0x7F")) & 0xFF);

    forEachChildToCheck (family,
                         [&] (const juce::XmlElement& product)
                         {
                             expectTagName (product, "Product");
                             targets.push_back (readProduct (product, brand, familyId));
                         });
}

void readBrand (const juce::XmlElement& brandElement, TargetsInfo& targets)
{
    const auto brand = brandCodeForName (readAttribute (brandElement, "Name", ""));

    forEachChildToCheck (brandElement,
                         [&] (const juce::XmlElement& family)
                         {
                             expectTagName (family, "Family");
                             readFamily (family, brand, targets);
                         });
}
} // namespace

TargetsInfo parseTargetsInfo (juce::XmlDocument& document)
{
    const auto config = document.getDocumentElement();

    // JUCE's reader gives up without a reason on a text that holds no element
    // at all, or none after an unfinished declaration.
    if (config == nullptr)
        throw XmlParseException (document.getLastParseError().isNotEmpty()
                                     ? document.getLastParseError()
                                     : juce::String ("the document does not begin with an XML element"));

    expectTagName (*config, "Config");

    TargetsInfo targets;

    forEachChildToCheck (*config,
                         [&targets] (const juce::XmlElement& brand)
                         {
                             expectTagName (brand, "Brand");
                             readBrand (brand, targets);
                         });

    return targets;
}

TargetsInfo parseTargetsInfo (const juce::String& documentText)
{
    XmlReaderGuard::check (documentText);

    juce::XmlDocument document (documentText);
    return parseTargetsInfo (document);
}
