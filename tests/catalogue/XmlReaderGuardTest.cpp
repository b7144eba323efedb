#include "catalogue/XmlReaderGuard.h"
#include "catalogue/TargetsInfoParser.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string repeated (const std::string& text, size_t times)
{
    std::string result;
    result.reserve (text.size() * times);

    for (size_t i = 0; i < times; ++i)
        result += text;

    return result;
}

// A catalogue whose one product holds `levels` nested elements of its own,
// which the parser ignores; the product itself is at depth 4.
std::string productNesting (size_t levels)
{
    return "<Config><Brand Name=\"Quenby\"><Family><Product Name=\"P\">" + repeated ("<x>", levels) +
           repeated ("</x>", levels) + "</Product></Family></Brand></Config>";
}

template <typename Case> std::string caseName (const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

//==============================================================================
// Texts on which JUCE's reader would crash, hang or read past the end.
struct RefusedCase
{
    const char* name;
    std::string xml;
    const char* message;
};

class RefusedTextTest : public testing::TestWithParam<RefusedCase>
{
};

TEST_P (RefusedTextTest, FailsWithAMessageInsteadOfReachingTheReader)
{
    try
    {
        parseTargetsInfo (juce::String::fromUTF8 (GetParam().xml.c_str(), (int)GetParam().xml.size()));
        FAIL() << "no exception";
    }
    catch (const XmlParseException& e)
    {
        EXPECT_STREQ (e.what(), GetParam().message);
    }
}

const RefusedCase refusedCases[] = {
    // Each level is a recursion of the reader: this many overflow its stack.
    {"HundredThousandNestedElements", "<Config>" + repeated ("<a>", 100000),
     "Elements are nested too deeply"},
    {"OneLevelBeyondTheLimit", productNesting (XmlReaderGuard::maxNestingDepth - 3),
     "Elements are nested too deeply"},
    // Each entity holds ten of the one before; the reader does not finish.
    {"EntityExpansion",
     "<!DOCTYPE Config [ <!ENTITY a \"xxxxxxxxxx\"> <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
     " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"> ]>\n<Config><Brand Name=\"&c;\"/></Config>",
     "Entity declarations are not supported"},
    {"EntityKeywordInOtherCase", "<!DOCTYPE Config [<!eNtItY a \"b\">]><Config/>",
     "Entity declarations are not supported"},
    // The reader goes back to before the instruction to read the text, and
    // stops at the instruction again, for ever.
    {"InstructionFollowedByText", "<Config>\n  <?pi?> text</Config>",
     "Unsupported XML encountered at line 2"},
    {"InstructionsAndCommentsFollowedByText", "<Config><?a?><!-- c --> <?b?>x</Config>",
     "Unsupported XML encountered at line 1"},
    // The reader steps over the character after the digits, here the end.
    {"TextEndingInHexReference", "<Config><Brand>&#x4", "Unsupported XML encountered at line 1"},
    {"QuotedValueEndingInHexReference", "<Config><Brand Name=\"&#x4",
     "Unsupported XML encountered at line 1"},
    // An undeclared entity whose name starts with '<' is read as elements,
    // and its name ends in a cut-off hexadecimal reference.
    {"EntityNameEndingInHexReference", "<Config>&<a>&#x41;</Config>",
     "Unsupported XML encountered at line 1"},
    // For each '&' the reader searches the rest for a ';': hours for a file of them.
    {"AmpersandsWithoutSemicolon", "<Config>\n" + repeated ("&", 200000),
     "Unsupported XML encountered at line 2"},
    // After an unquoted value the reader's way through the text is not
    // followed; every '<' after it may open one more level.
    {"UnfollowedSyntaxBeforeManyElements",
     "<Config>\n<Brand Name=Quenby>" + repeated ("<a/>", XmlReaderGuard::maxNestingDepth),
     "Unsupported XML encountered at line 2"},
};

INSTANTIATE_TEST_SUITE_P (XmlReaderGuard, RefusedTextTest, testing::ValuesIn (refusedCases),
                          caseName<RefusedCase>);

//==============================================================================
TEST (XmlReaderGuard, LetsTheDeepestAllowedNestingThrough)
{
    const auto xml = productNesting (XmlReaderGuard::maxNestingDepth - 4);
    EXPECT_EQ (XmlReaderGuard::nestingDepthBound (xml), XmlReaderGuard::maxNestingDepth);
    EXPECT_EQ (parseTargetsInfo (juce::String (xml)).size(), 1u);
}

TEST (XmlReaderGuard, LeavesTextsTheReaderGivesUpOnToTheReader)
{
    // These end the reader's work early, so it is safe and its message stands.
    const std::pair<const char*, const char*> cases[] = {
        {"<!DOCTYPE Config [<!ENTITY a \"b\"> <Config/>", "malformed DTD"},
        // More '>' than '<' before the declaration do not close it.
        {"<?xml version=\"1.0\">?><!DOCTYPE Config [<!ENTITY a \"b\"> <Config/>", "malformed DTD"},
        {"<Config><!-- <?pi?> text", "unmatched tags"},
        {"<Config><Brand Name=\"Quenby/></Config>", "unmatched tags"},
    };

    for (const auto& [xml, message] : cases)
    {
        SCOPED_TRACE (xml);
        juce::XmlDocument reference (xml);
        ASSERT_TRUE (reference.getDocumentElement() == nullptr);
        ASSERT_EQ (reference.getLastParseError(), message);

        EXPECT_THROW (
            {
                try
                {
                    parseTargetsInfo (juce::String (xml));
                }
                catch (const XmlParseException& e)
                {
                    EXPECT_STREQ (e.what(), message);
                    throw;
                }
            },
            XmlParseException);
    }
}

//==============================================================================
struct BoundCase
{
    const char* name;
    const char* xml;
    size_t bound;
};

class NestingBoundTest : public testing::TestWithParam<BoundCase>
{
};

TEST_P (NestingBoundTest, IsTheNestingOfPlainXml)
{
    EXPECT_EQ (XmlReaderGuard::nestingDepthBound (GetParam().xml), GetParam().bound);
}

const BoundCase boundCases[] = {
    {"Empty", "", 0},
    {"RootOnly", "<Config/>", 1},
    {"LeafInsideRoot", "<Config><Brand/></Config>", 2},
    {"SiblingsDoNotAddUp", "<a><b><c/></b><b><c/></b></a>", 3},
    {"QuotedValuesMayHoldMarkup", "<a x=\"<b><c>\" y='</a>'><d/></a>", 2},
    {"CommentsCdataAndInstructionsHoldNoElements",
     "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><!-- <b> --><a><![CDATA[<b><c>]]><?p "
     "<b>?><d/></a>",
     2},
    {"ReferencesEndingInSemicolons", "<a>&amp;&#60;&#x3C;&name;<b/></a>", 2},
    {"ElementCutOffByTheEnd", "<a><b", 2},
    // An unquoted value: from the tag it stands in on, each '<' may open a level.
    {"UnfollowedSyntax", "<a><b c=d><e><f>", 4},
};

INSTANTIATE_TEST_SUITE_P (XmlReaderGuard, NestingBoundTest, testing::ValuesIn (boundCases),
                          caseName<BoundCase>);
} // namespace
