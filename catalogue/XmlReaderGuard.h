#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Looks at the text of a targets file before JUCE's XML reader is given it.
// That reader descends one level of recursion for every element nested in
// another (and so does the destruction of what it builds), expands the
// entities a DTD declares without any limit, goes round for ever on a
// processing instruction followed by text inside an element, and reads past
// the end of a text that stops in the middle of a hexadecimal character
// reference (the name of an undeclared entity counts as a text of its own).
// On an '&' that no ';' follows, it searches the rest of the text for one,
// again for every such '&', so that a large file of them takes hours. A damaged or hostile file could
// thus exhaust the stack of the thread that reads it, keep that thread busy for good or make it read memory
// it does not own. A targets file needs none of these, so such texts are
// refused before the reader sees them.
class XmlReaderGuard
{
public:
    // The deepest element nesting the reader is trusted with. A targets file
    // uses six levels.
    static constexpr size_t maxNestingDepth = 256;

    // Throws XmlParseException when the text declares entities in a DTD,
    // holds a processing instruction the reader would not get past or a
    // hexadecimal reference it would read beyond, or lets the reader nest
    // elements deeper than maxNestingDepth. After the first construct that
    // the reader may take in a way of its own (an unquoted attribute value,
    // an '&' that starts no plain reference, ...), any instruction,
    // hexadecimal reference or '&' without a later ';' counts as such. Texts on which
    // the reader gives up early by itself (an unterminated comment or DTD,
    // say) are left to it, so that its own message stands. The text is read
    // in place and nothing is kept per byte of it: a hostile text as large as
    // the downloader accepts costs no memory beyond its own.
    static void check (const juce::String& documentText);

    // An upper bound of the element nesting the reader reaches in `text`,
    // the root being at depth 1. For plain XML (quoted attributes,
    // references ending in ';', comments, CDATA sections and instructions
    // where elements may stand) it is the nesting of the text itself; from
    // the first construct that the reader may take in another way on, every
    // '<' counts as one more level.
    static size_t nestingDepthBound (const juce::String& text);
};
