#include "catalogue/XmlReaderGuard.h"

#include "catalogue/XmlParseException.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace
{
// The scan works on the UTF-8 bytes: every character of XML syntax is ASCII,
// and no byte of a multi-byte sequence is.
using Byte = unsigned char;

const char* const doctypeMarker = "<!DOCTYPE";
const char* const entityKeyword = "<!entity";

bool isNameByte (Byte c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

bool isSpaceByte (Byte c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigitByte (Byte c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigitByte (Byte c)
{
    return isDigitByte (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The reader's DTD runs from "<!DOCTYPE" to the '>' that brings its count of
// '<' minus '>' back to zero; when that never happens it reports a malformed
// DTD and reads nothing more. In the running count of '<' minus '>' over the
// whole text, a marker's DTD ends where the count first falls below its value
// just after the marker. Some marker has an end exactly when the count, at
// some position, lies below the highest value it had just after any earlier
// marker, so one pass with that highest value answers for all markers. The
// text may be as large as the downloader allows: the pass keeps nothing per
// byte.
bool holdsCompleteDoctype (const Byte* text, size_t size)
{
    const auto markerLength = std::strlen (doctypeMarker);
    const auto countAt = [] (Byte c) { return c == '<' ? 1 : c == '>' ? -1 : 0; };

    int64_t balance = 0;
    bool markerSeen = false;
    int64_t highestAfterMarker = 0;

    for (size_t position = 0;; ++position)
    {
        if (markerSeen && balance < highestAfterMarker)
            return true;

        if (position >= markerLength &&
            std::memcmp (text + position - markerLength, doctypeMarker, markerLength) == 0)
        {
            highestAfterMarker = markerSeen ? std::max (highestAfterMarker, balance) : balance;
            markerSeen = true;
        }

        if (position == size)
            return false;

        balance += countAt (text[position]);
    }
}

// The reader expands only entities its DTD declares, with a keyword it
// compares ignoring case; without one, references to other entities are
// left as they are.
bool mayDeclareEntities (const Byte* text, size_t size)
{
    const auto* end = text + size;
    const auto* keywordEnd = entityKeyword + std::strlen (entityKeyword);
    const auto sameIgnoringCase = [] (Byte a, char b) { return std::tolower (a) == b; };

    return std::search (text, end, entityKeyword, keywordEnd, sameIgnoringCase) != end &&
           holdsCompleteDoctype (text, size);
}

// Follows the text the way JUCE's reader moves through it, keeping the
// nesting depth of elements, as far as the constructs are ones the reader is
// known to take the same way.
class NestingScan
{
public:
    NestingScan (const Byte* textToScan, size_t size)
        : text (textToScan)
        , end (textToScan + size)
    {
    }

    void run()
    {
        for (const Byte* p = text; p != nullptr && p < end;)
            p = step (p);
    }

    // The deepest nesting of elements met while the scan could follow the
    // reader; an element inside the root is at depth 2.
    size_t followedDepth = 0;
    // The bound including everything after the point where it could not.
    size_t bound = 0;
    // Where the scan stopped following the reader, or nullptr.
    const Byte* unfollowedAt = nullptr;
    // A construct the reader cannot be trusted with, or nullptr.
    const Byte* unsafeAt = nullptr;

private:
    // Handles the construct at p and returns where the next one begins, or
    // nullptr when the scan is over.
    const Byte* step (const Byte* p)
    {
        if (*p == '&')
        {
            const auto* afterReference = skipReference (p);
            return afterReference != nullptr ? afterReference : giveUpAt (p);
        }

        if (*p != '<')
            return p + 1;

        // The reader stops at an unterminated comment or CDATA section;
        // nothing after it is read.
        if (startsWith (p, "<!--"))
            return skipPast (p + 4, "-->");

        if (startsWith (p, "<![CDATA["))
            return skipPast (p + 9, "]]>");

        if (startsWith (p, "<?"))
            return instruction (p);

        if (startsWith (p, doctypeMarker))
            return doctype (p);

        if (p + 1 < end && p[1] == '/')
            return closeTag (p);

        return startTag (p);
    }

    // Inside an element the reader skips whitespace, comments and
    // instructions before it looks at what comes next; if that is text, it
    // goes back to read the text from where the skipping began, and reading
    // text stops at an instruction. An instruction followed by text thus
    // sends it round in a circle for ever. The skipping covers a whole run
    // of instructions, so the run is looked at once, from its first one.
    const Byte* instruction (const Byte* p)
    {
        const auto* afterInstruction = skipPast (p + 2, "?>");

        if (afterInstruction == nullptr || depth == 0 || p < lookedAheadUntil)
            return afterInstruction;

        lookedAheadUntil = skipIgnorable (afterInstruction);

        if (lookedAheadUntil < end && *lookedAheadUntil != '<')
        {
            unsafeAt = p;
            return nullptr;
        }

        return afterInstruction;
    }

    // Before the first element the reader takes the declaration as its DTD,
    // up to the '>' that balances the '<' in it; an unbalanced one ends its
    // work. Anywhere else it is no XML the scan follows.
    const Byte* doctype (const Byte* p)
    {
        if (followedDepth > 0)
            return giveUpAt (p);

        long open = 1;

        for (const auto* q = p + std::strlen (doctypeMarker); q < end; ++q)
        {
            open += *q == '<' ? 1 : *q == '>' ? -1 : 0;

            if (open == 0)
                return q + 1;
        }

        return nullptr;
    }

    const Byte* closeTag (const Byte* p)
    {
        const auto* afterName = skipName (p + 2);

        if (afterName == p + 2)
            return giveUpAt (p);

        const auto* q = skipSpaces (afterName);

        if (q >= end || *q != '>')
            return giveUpAt (p);

        depth = depth > 0 ? depth - 1 : 0;
        return q + 1;
    }

    const Byte* startTag (const Byte* p)
    {
        const auto* q = skipName (p + 1);

        if (q == p + 1)
            return giveUpAt (p);

        // The reader makes the element as soon as it has read its name,
        // whatever follows.
        followedDepth = std::max (followedDepth, depth + 1);
        bound = std::max (bound, followedDepth);

        for (;;)
        {
            q = skipSpaces (q);

            // The reader stops where the text ends inside a tag.
            if (q >= end)
                return nullptr;

            if (*q == '>')
            {
                ++depth;
                return q + 1;
            }

            if (*q == '/')
                return q + 1 < end && q[1] == '>' ? q + 2 : giveUpAt (p);

            const auto* afterName = skipName (q);

            if (afterName == q)
                return giveUpAt (p);

            q = skipSpaces (afterName);

            if (q >= end || *q != '=')
                return giveUpAt (p);

            q = skipSpaces (q + 1);

            if (q >= end || (*q != '"' && *q != '\''))
                return giveUpAt (p);

            q = skipQuotedValue (q);

            if (q == nullptr)
                return giveUpAt (p);

            // An unmatched quote ends the reader's work.
            if (q >= end)
                return nullptr;
        }
    }

    // Returns the position after the closing quote, end when there is none,
    // or nullptr for a reference the reader may take in another way.
    const Byte* skipQuotedValue (const Byte* openingQuote) const
    {
        const auto quote = *openingQuote;

        for (const auto* q = openingQuote + 1; q < end;)
        {
            if (*q == quote)
                return q + 1;

            if (*q == '&')
            {
                q = skipReference (q);

                if (q == nullptr)
                    return nullptr;
            }
            else
            {
                ++q;
            }
        }

        return end;
    }

    // A reference the reader reads up to its ';' and no further: a name,
    // up to twelve decimal or eight hexadecimal digits. Returns the position
    // after the ';', or nullptr.
    const Byte* skipReference (const Byte* ampersand) const
    {
        const auto* q = ampersand + 1;

        if (q < end && *q == '#')
        {
            ++q;
            const bool hex = q < end && (*q == 'x' || *q == 'X');
            q += hex ? 1 : 0;

            const auto* digits = q;
            while (q < end && (hex ? isHexDigitByte (*q) : isDigitByte (*q)))
                ++q;

            const auto count = q - digits;

            if (count == 0 || count > (hex ? 8 : 12))
                return nullptr;
        }
        else
        {
            const auto* afterName = skipName (q);

            if (afterName == q)
                return nullptr;

            q = afterName;
        }

        return q < end && *q == ';' ? q + 1 : nullptr;
    }

    // From here on the reader may see the text differently: each '<' it
    // could still take for a deeper element counts as one. It may also meet
    // an instruction it goes round for ever (see instruction()), a
    // hexadecimal reference cut off by the end of a text, as the name of an
    // undeclared entity starting with '<' is, which it then reads past, or
    // an '&' with no ';' after it: for each of those it searches the rest of
    // the text for one, which takes time growing with the square of the
    // text's length. The text is unsafe if the rest holds any of these.
    const Byte* giveUpAt (const Byte* p)
    {
        unfollowedAt = p;
        bound = std::max (bound, depth + (size_t)std::count (p, end, (Byte)'<'));

        if (contains (p, "<?") || contains (p, "&#x") || contains (p, "&#X") || holdsUnendedReference (p))
            unsafeAt = p;

        return nullptr;
    }

    bool holdsUnendedReference (const Byte* from) const
    {
        const auto lastSemicolon =
            std::find (std::make_reverse_iterator (end), std::make_reverse_iterator (from), (Byte)';');
        return std::find (lastSemicolon.base(), end, (Byte)'&') != end;
    }

    bool contains (const Byte* from, const char* literal) const
    {
        return std::search (from, end, literal, literal + std::strlen (literal)) != end;
    }

    // Whitespace, comments and instructions, as the reader skips them.
    const Byte* skipIgnorable (const Byte* p) const
    {
        for (;;)
        {
            p = skipSpaces (p);

            const bool comment = startsWith (p, "<!--");

            if (!comment && !startsWith (p, "<?"))
                return p;

            // Unterminated, it ends the reader's work.
            p = comment ? skipPast (p + 4, "-->") : skipPast (p + 2, "?>");

            if (p == nullptr)
                return end;
        }
    }

    // The position after the next terminator, or nullptr.
    const Byte* skipPast (const Byte* p, const char* terminator) const
    {
        const auto* found = std::search (p, end, terminator, terminator + std::strlen (terminator));
        return found == end ? nullptr : found + std::strlen (terminator);
    }

    bool startsWith (const Byte* p, const char* literal) const
    {
        const auto length = std::strlen (literal);
        return (size_t)(end - p) >= length && std::memcmp (p, literal, length) == 0;
    }

    const Byte* skipName (const Byte* p) const
    {
        while (p < end && isNameByte (*p))
            ++p;

        return p;
    }

    const Byte* skipSpaces (const Byte* p) const
    {
        while (p < end && isSpaceByte (*p))
            ++p;

        return p;
    }

    const Byte* const text;
    const Byte* const end;
    size_t depth = 0;
    const Byte* lookedAheadUntil = text;
};

juce::String unsupportedAt (const Byte* text, const Byte* position)
{
    const auto line = 1 + (int)std::count (text, position, (Byte)'\n');
    return juce::String::formatted ("Unsupported XML encountered at line %d", line);
}
} // namespace

void XmlReaderGuard::check (const juce::String& documentText)
{
    const auto* text = reinterpret_cast<const Byte*> (documentText.toRawUTF8());
    const auto size = documentText.getNumBytesAsUTF8();

    if (mayDeclareEntities (text, size))
        throw XmlParseException ("Entity declarations are not supported");

    NestingScan scan (text, size);
    scan.run();

    if (scan.unsafeAt != nullptr)
        throw XmlParseException (unsupportedAt (text, scan.unsafeAt));

    if (scan.followedDepth > maxNestingDepth)
        throw XmlParseException ("Elements are nested too deeply");

    if (scan.bound > maxNestingDepth)
        throw XmlParseException (unsupportedAt (text, scan.unfollowedAt));
}

size_t XmlReaderGuard::nestingDepthBound (const juce::String& text)
{
    NestingScan scan (reinterpret_cast<const Byte*> (text.toRawUTF8()), text.getNumBytesAsUTF8());
    scan.run();
    return scan.bound;
}
