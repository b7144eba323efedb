/*
 * Tests parseTargetsInfo, which turns a Config catalogue of Brand, Family and Product elements
 * into a flat list of ProductInfo records, each carrying its brand code, family id, revisions and
 * ports. Parameterised tables cover document structure, attribute defaults and number parsing for
 * products, families, revisions and ports, and the exact text of every XmlParseException. Records
 * are compared by rendering them with describe, so one string comparison checks every field. The
 * final tests read from a file-backed XmlDocument and check that records and exception messages
 * survive as independent copies.
 */
#include "catalogue/TargetsInfoParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Renders every field of every product, revision and port, one record per line, writing an absent
// image size as none. Ids and brand are cast to int so they print as numbers.
std::string describe (const TargetsInfo& targets)
{
    juce::String text;

    for (const auto& product : targets)
    {
        text << "Product '" << product.name << "' id=" << product.productId
             << " updateId=" << product.updateProductId << " family=" << (int)product.familyId
             << " brand=" << (int)product.brand << " pre='" << product.specialPreInstructions << "'\n";

        for (const auto& revision : product.revisions)
            text << "  Revision '" << revision.version << "' '" << revision.releaseDate << "' '"
                 << revision.imageUrl << "' '" << revision.releaseNotesUrl << "' '"
                 << revision.specialPostInstructions << "' sha='" << revision.imageSha256 << "' size="
                 << (revision.imageSize.has_value() ? juce::String (*revision.imageSize) : "none") << "\n";

        for (const auto& port : product.ports)
            text << "  Port '" << port.name << "' count=" << port.count << "\n";
    }

    return text.toStdString();
}

// Wraps product elements in the enclosing elements every catalogue needs.
std::string inQuenbyFamily (const std::string& products)
{
    // FamilyID 0x05 puts familyId 5 and brand Quenby into every product these helpers build.
    return "<Config><Brand Name=\"Quenby\"><Family FamilyID=\"0x05\">" + products +
           "</Family></Brand></Config>";
}

// A catalogue whose only revision, "1.30" of the product "Pad", has the given
// extra attributes.
std::string revisionWith (const std::string& attributes)
{
    // Used by failure rows, so their messages can name revision "1.30" of product "Pad".
    return inQuenbyFamily ("<Product Name=\"Pad\"><Revisions><Revision Version=\"1.30\" " + attributes +
                           "/></Revisions></Product>");
}

const ProductInfo& onlyProduct (const TargetsInfo& targets)
{
    // Throws rather than asserting so it can be used inside an expression; gtest reports an
    // exception escaping a test body as that test's failure. The size check comes first so front()
    // is never reached on an empty list.
    if (targets.size() != 1)
        throw std::runtime_error ("expected exactly one product, got " + std::to_string (targets.size()));

    return targets.front();
}

// Names each generated test after its row, so name fields must be unique and use only letters,
// digits and underscores.
template <typename Case> std::string caseName (const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

//==============================================================================
struct CatalogueCase
{
    const char* name;
    std::string xml;
    // Full expected records; an empty list means the catalogue yields no products.
    TargetsInfo expected;
};

class CatalogueStructureTest : public testing::TestWithParam<CatalogueCase>
{
};

TEST_P (CatalogueStructureTest, YieldsTheRecordsInDocumentOrder)
{
    // Parses the XML text through the juce::String overload; the XmlDocument overload is tested
    // separately below.
    EXPECT_EQ (describe (parseTargetsInfo (juce::String (GetParam().xml))), describe (GetParam().expected));
}

// Expected records give name, productId, updateProductId, familyId, brand, pre-instructions,
// revisions and ports in that order. Products come out in file order across brands and families,
// and revisions and ports keep their order; a port without Count counts 1. Revisions and Ports
// match in any case, only the first of each is read, and other content under Product, Revision or
// Port is ignored. Whitespace, comments, processing instructions and blank CDATA between elements
// are skipped.
const CatalogueCase catalogueCases[] = {
    {"ConfigWithoutChildren", "<Config/>", {}},
    {"BrandAndFamilyWithoutProducts",
     "<Config><Brand Name=\"Quenby\"><Family/></Brand><Brand/></Config>",
     {}},
    {"XmlDeclarationAndDoctypeBeforeRoot",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config>\n"
     "<Config><Brand Name=\"Strella\"><Family FamilyID=\"3\"><Product Name=\"P\" ProductID=\"1\"/>"
     "</Family></Brand></Config>",
     {{"P", 1, 1, 3, BrandCode::Strella, "", {}, {}}}},
    {"ProductsAcrossBrandsAndFamiliesKeepFileOrder",
     "<Config>"
     "  <Brand Name=\"Strella\">"
     "    <Family FamilyID=\"0x10\"><Product Name=\"S1\" ProductID=\"1\"/><Product Name=\"S2\" "
     "ProductID=\"2\"/></Family>"
     "    <Family FamilyID=\"0x11\"><Product Name=\"S3\" ProductID=\"3\"/></Family>"
     "  </Brand>"
     "  <Brand Name=\"Quenby\">"
     "    <Family FamilyID=\"0x20\"><Product Name=\"Q1\" ProductID=\"4\"/></Family>"
     "  </Brand>"
     "</Config>",
     {{"S1", 1, 1, 0x10, BrandCode::Strella, "", {}, {}},
      {"S2", 2, 2, 0x10, BrandCode::Strella, "", {}, {}},
      {"S3", 3, 3, 0x11, BrandCode::Strella, "", {}, {}},
      {"Q1", 4, 4, 0x20, BrandCode::Quenby, "", {}, {}}}},
    {"RevisionsAndPortsKeepFileOrder",
     inQuenbyFamily (
         "<Product Name=\"P\" ProductID=\"0x21\">"
         "  <Revisions>"
         "    <Revision Version=\"1.0\" ReleaseDate=\"2020\" ImageUrl=\"a.bin\" ReleaseNotesUrl=\"a.txt\""
         "              SpecialPostInstructions=\"Restart\"/>"
         "    <Revision Version=\"1.1\" ReleaseDate=\"2021\" ImageUrl=\"b.bin\" ReleaseNotesUrl=\"b.txt\"/>"
         "  </Revisions>"
         "  <Ports><Port Name=\"Q-21 MIDI\" Count=\"2\"/><Port Name=\"Q-21 USB\"/></Ports>"
         "</Product>"),
     {{"P",
       0x21,
       0x21,
       5,
       BrandCode::Quenby,
       "",
       {{"1.0", "2020", "a.bin", "a.txt", "Restart"}, {"1.1", "2021", "b.bin", "b.txt", ""}},
       {{"Q-21 MIDI", 2}, {"Q-21 USB", 1}}}}},
    {"ListNamesUnderProductIgnoreCase",
     inQuenbyFamily ("<Product Name=\"P\" ProductID=\"1\"><revisions><Revision Version=\"2\"/></revisions>"
                     "<PORTS><Port Name=\"In\"/></PORTS></Product>"),
     {{"P", 1, 1, 5, BrandCode::Quenby, "", {{"2", "Unspecified", "", "", ""}}, {{"In", 1}}}}},
    {"SecondRevisionsAndPortsAreIgnored",
     inQuenbyFamily ("<Product Name=\"P\" ProductID=\"1\">"
                     "<Revisions><Revision Version=\"1\"/></Revisions><Ports><Port Name=\"A\"/></Ports>"
                     "<Revisions><Revision Version=\"2\"/></Revisions><Ports><Port Name=\"B\"/></Ports>"
                     "<Revisions><Bogus/></Revisions><Ports>stray text</Ports>"
                     "</Product>"),
     {{"P", 1, 1, 5, BrandCode::Quenby, "", {{"1", "Unspecified", "", "", ""}}, {{"A", 1}}}}},
    {"OtherContentOfProductRevisionAndPortIsIgnored",
     inQuenbyFamily ("<Product Name=\"P\" ProductID=\"1\">notes<Manual Url=\"m.pdf\"><Page/></Manual>"
                     "<Revisions><Revision Version=\"1\">text<Child/></Revision></Revisions>"
                     "<Ports><Port Name=\"A\">text<Child/></Port></Ports>"
                     "</Product>"),
     {{"P", 1, 1, 5, BrandCode::Quenby, "", {{"1", "Unspecified", "", "", ""}}, {{"A", 1}}}}},
    {"WhitespaceCommentsInstructionsAndBlankCdataBetweenElementsAreSkipped",
     "<Config>\n\t<!-- brands -->\n  <?editor keep?>\n  <![CDATA[  ]]>\r\n"
     "  <Brand Name=\"Quenby\"> <!-- x --> <![CDATA[]]>\n"
     "    <Family FamilyID=\"5\"> <?pi?> <![CDATA[\n]]>\n"
     "      <Product Name=\"P\" ProductID=\"1\">\n"
     "        <Revisions> <!-- r --> <?pi?> <![CDATA[ ]]> <Revision Version=\"1\"/> </Revisions>\n"
     "        <Ports> <!-- p --> <?pi?> <![CDATA[ ]]> <Port Name=\"A\"/> </Ports>\n"
     "      </Product>\n"
     "    </Family>\n"
     "  </Brand>\n"
     "</Config>\n",
     {{"P", 1, 1, 5, BrandCode::Quenby, "", {{"1", "Unspecified", "", "", ""}}, {{"A", 1}}}}},
};

INSTANTIATE_TEST_SUITE_P (TargetsInfoParser, CatalogueStructureTest, testing::ValuesIn (catalogueCases),
                          caseName<CatalogueCase>);

//==============================================================================
struct ProductAttributesCase
{
    const char* name;
    const char* attributes;
    const char* productName;
    // int32_t, so FFFFFFFF can be expected as -1.
    int32_t productId;
    int32_t updateProductId;
    const char* specialPreInstructions;
};

class ProductAttributesTest : public testing::TestWithParam<ProductAttributesCase>
{
};

TEST_P (ProductAttributesTest, AreReadWithTheirDefaults)
{
    const auto& expected = GetParam();
    // Only the Product tag varies; brand and family come from inQuenbyFamily.
    const auto targets = parseTargetsInfo (
        juce::String (inQuenbyFamily (std::string ("<Product ") + expected.attributes + "/>")));
    const auto& product = onlyProduct (targets);

    EXPECT_EQ (product.name, juce::String (expected.productName));
    EXPECT_EQ (product.productId, expected.productId);
    EXPECT_EQ (product.updateProductId, expected.updateProductId);
    EXPECT_EQ (product.specialPreInstructions, juce::String (expected.specialPreInstructions));
}

// An absent ProductID gives 0x7F and an empty one 0. An absent or empty UpdateProductID copies
// ProductID, but one without hex digits gives 0. Ids are read as hex after dropping every non-hex
// character, so "none" keeps only e (0xE) and "1 2-3 x" gives 0x123. Of more than eight digits
// only the last eight count, and FFFFFFFF wraps to -1. Attribute names ignore case, and entities
// are decoded.
const ProductAttributesCase productAttributesCases[] = {
    {"AllAbsent", "", "Unspecified", 0x7F, 0x7F, ""},
    {"AllEmpty", "Name=\"\" ProductID=\"\" UpdateProductID=\"\" SpecialPreInstructions=\"\"", "", 0, 0, ""},
    {"AllGiven",
     "Name=\"Q-21\" ProductID=\"0x21\" UpdateProductID=\"0x05\" SpecialPreInstructions=\"Hold A\"", "Q-21",
     0x21, 5, "Hold A"},
    {"HexWithoutPrefix", "ProductID=\"7F\"", "Unspecified", 127, 127, ""},
    {"HexLowerCase", "ProductID=\"7f\"", "Unspecified", 127, 127, ""},
    {"HexUpperCasePrefix", "ProductID=\"0X7f\"", "Unspecified", 127, 127, ""},
    {"HexDigitsInsideWordsCount", "ProductID=\"none\"", "Unspecified", 0xE, 0xE, ""},
    {"HexOnlyNonDigits", "ProductID=\"xyz-!\"", "Unspecified", 0, 0, ""},
    {"HexSkipsEveryOtherCharacter", "ProductID=\"1 2-3 x\"", "Unspecified", 0x123, 0x123, ""},
    {"HexKeepsTheLastEightDigits", "ProductID=\"0x123456789A\"", "Unspecified", 0x3456789A, 0x3456789A, ""},
    {"HexAllBitsSet", "ProductID=\"FFFFFFFF\"", "Unspecified", -1, -1, ""},
    {"UpdateIdWithoutDigitsIsZeroNotProductId", "ProductID=\"0x21\" UpdateProductID=\"zz\"", "Unspecified",
     0x21, 0, ""},
    {"UpdateIdEmptyFallsBackToProductId", "ProductID=\"0x21\" UpdateProductID=\"\"", "Unspecified", 0x21,
     0x21, ""},
    {"AttributeNamesIgnoreCase",
     "NAME=\"Q\" productid=\"0x30\" updateProductId=\"31\" specialpreinstructions=\"I\"", "Q", 0x30, 0x31,
     "I"},
    {"UnknownAttributesIgnored", "Colour=\"red\" ProductID=\"2\"", "Unspecified", 2, 2, ""},
    {"EntitiesDecoded", "Name=\"A &amp; B &lt;C&gt;\"", "A & B <C>", 0x7F, 0x7F, ""},
};

INSTANTIATE_TEST_SUITE_P (TargetsInfoParser, ProductAttributesTest,
                          testing::ValuesIn (productAttributesCases), caseName<ProductAttributesCase>);

//==============================================================================
struct BrandAndFamilyCase
{
    const char* name;
    const char* brandAttributes;
    const char* familyAttributes;
    BrandCode brand;
    int familyId;
};

class BrandAndFamilyTest : public testing::TestWithParam<BrandAndFamilyCase>
{
};

TEST_P (BrandAndFamilyTest, AreCopiedIntoEachProduct)
{
    const auto& expected = GetParam();
    // Two products in one family check that brand and family reach every product, not only the
    // first.
    const auto xml = std::string ("<Config><Brand ") + expected.brandAttributes + "><Family " +
                     expected.familyAttributes + "><Product/><Product/></Family></Brand></Config>";
    const auto targets = parseTargetsInfo (juce::String (xml));

    // ASSERT stops the test on a wrong count before the loop checks an unexpected set.
    ASSERT_EQ (targets.size(), 2u);

    for (const auto& product : targets)
    {
        EXPECT_EQ (product.brand, expected.brand);
        EXPECT_EQ ((int)product.familyId, expected.familyId);
    }
}

// The brand name must match Quenby or Strella exactly, case and spaces included, or the brand is
// Unknown; the Name attribute itself matches in any case. An absent FamilyID gives 0x7F and an
// empty one 0. Only the low eight bits are kept, so 0x17F gives 0x7F and FFFFFFFE gives 0xFE.
const BrandAndFamilyCase brandAndFamilyCases[] = {
    {"Quenby", "Name=\"Quenby\"", "FamilyID=\"0x01\"", BrandCode::Quenby, 1},
    {"Strella", "Name=\"Strella\"", "FamilyID=\"0x01\"", BrandCode::Strella, 1},
    {"BrandNameOtherCase", "Name=\"quenby\"", "", BrandCode::Unknown, 0x7F},
    {"BrandNameWithSpace", "Name=\"Quenby \"", "", BrandCode::Unknown, 0x7F},
    {"BrandNameOther", "Name=\"Acme\"", "", BrandCode::Unknown, 0x7F},
    {"BrandNameEmpty", "Name=\"\"", "", BrandCode::Unknown, 0x7F},
    {"BrandNameAbsent", "", "", BrandCode::Unknown, 0x7F},
    {"BrandAttributeNameIgnoresCase", "NAME=\"Strella\"", "familyid=\"2\"", BrandCode::Strella, 2},
    {"FamilyIdKeepsLowEightBits", "Name=\"Quenby\"", "FamilyID=\"0x17F\"", BrandCode::Quenby, 0x7F},
    {"FamilyIdEmpty", "Name=\"Quenby\"", "FamilyID=\"\"", BrandCode::Quenby, 0},
    {"FamilyIdHighBitSet", "Name=\"Quenby\"", "FamilyID=\"FFFFFFFE\"", BrandCode::Quenby, 0xFE},
};

INSTANTIATE_TEST_SUITE_P (TargetsInfoParser, BrandAndFamilyTest, testing::ValuesIn (brandAndFamilyCases),
                          caseName<BrandAndFamilyCase>);

//==============================================================================
struct RevisionCase
{
    const char* name;
    const char* attributes;
    RevisionInfo expected;
};

class RevisionAttributesTest : public testing::TestWithParam<RevisionCase>
{
};

TEST_P (RevisionAttributesTest, AreReadWithTheirDefaults)
{
    // The product has no attributes, so its own fields take their defaults and only the revision
    // matters.
    const auto xml = inQuenbyFamily (std::string ("<Product><Revisions><Revision ") + GetParam().attributes +
                                     "/></Revisions></Product>");
    const auto targets = parseTargetsInfo (juce::String (xml));
    const auto& revisions = onlyProduct (targets).revisions;

    ASSERT_EQ (revisions.size(), 1u);
    // Both revisions are wrapped in identical placeholder products so describe compares just the
    // revision fields.
    EXPECT_EQ (describe ({{"", 0, 0, 0, BrandCode::Unknown, "", {revisions[0]}, {}}}),
               describe ({{"", 0, 0, 0, BrandCode::Unknown, "", {GetParam().expected}, {}}}));
}

// An absent Version or ReleaseDate becomes Unspecified and the other text fields empty; an empty
// attribute stays empty. The hash attribute name ignores case like the rest, and its value is kept
// in lower case. ImageSize 0 is kept as a size rather than treated as absent.
const RevisionCase revisionCases[] = {
    {"AllAbsent", "", {"Unspecified", "Unspecified", "", "", ""}},
    {"AllEmpty",
     "Version=\"\" ReleaseDate=\"\" ImageUrl=\"\" ReleaseNotesUrl=\"\" SpecialPostInstructions=\"\"",
     {"", "", "", "", ""}},
    {"AllGiven",
     "Version=\"1.2.3\" ReleaseDate=\"2021-05-04\" ImageUrl=\"http://h/i.bin?a=1&amp;b=2\" "
     "ReleaseNotesUrl=\"http://h/n.html\" SpecialPostInstructions=\"Power cycle\"",
     {"1.2.3", "2021-05-04", "http://h/i.bin?a=1&b=2", "http://h/n.html", "Power cycle"}},
    {"AttributeNamesIgnoreCase",
     "version=\"2.0\" RELEASEDATE=\"d\" imageurl=\"i\" releasenotesurl=\"n\" specialpostinstructions=\"s\"",
     {"2.0", "d", "i", "n", "s"}},
    {"UnknownAttributesIgnored", "Build=\"77\" Version=\"3\"", {"3", "Unspecified", "", "", ""}},
    {"ImageChecksKeptWithTheHashInLowerCase",
     "Version=\"4\" imagesha256=\"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\" "
     "ImageSize=\"1048576\"",
     {"4", "Unspecified", "", "", "", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      1048576}},
    {"ImageSizeZero", "ImageSize=\"0\"", {"Unspecified", "Unspecified", "", "", "", "", 0}},
};

INSTANTIATE_TEST_SUITE_P (TargetsInfoParser, RevisionAttributesTest, testing::ValuesIn (revisionCases),
                          caseName<RevisionCase>);

//==============================================================================
struct PortCase
{
    const char* name;
    const char* attributes;
    const char* portName;
    int32_t count;
};

class PortAttributesTest : public testing::TestWithParam<PortCase>
{
};

TEST_P (PortAttributesTest, AreReadWithTheirDefaults)
{
    const auto xml = inQuenbyFamily (std::string ("<Product><Ports><Port ") + GetParam().attributes +
                                     "/></Ports></Product>");
    const auto targets = parseTargetsInfo (juce::String (xml));
    const auto& ports = onlyProduct (targets).ports;

    ASSERT_EQ (ports.size(), 1u);
    EXPECT_EQ (ports[0].name, juce::String (GetParam().portName));
    EXPECT_EQ (ports[0].count, GetParam().count);
}

// An absent Count gives 1 but an empty one gives 0. Count is read as a signed decimal: leading
// whitespace and one sign directly before the digits are allowed. Reading stops at the first
// non-digit, so 12ab3 gives 12 and 0x10 gives 0. Values beyond int32_t clamp to INT32_MAX or
// INT32_MIN.
const PortCase portCases[] = {
    {"AllAbsent", "", "", 1},
    {"AllEmpty", "Name=\"\" Count=\"\"", "", 0},
    {"AllGiven", "Name=\"Q-21 MIDI 1\" Count=\"2\"", "Q-21 MIDI 1", 2},
    {"AttributeNamesIgnoreCase", "name=\"In\" COUNT=\"3\"", "In", 3},
    {"CountOfLetters", "Count=\"two\"", "", 0},
    {"CountStopsAtFirstNonDigit", "Count=\"12ab3\"", "", 12},
    {"CountSkipsLeadingWhitespace", "Count=\" \t\n 4\"", "", 4},
    {"CountWhitespaceAfterSignIsNotANumber", "Count=\"- 4\"", "", 0},
    {"CountWithPlusSign", "Count=\"+5\"", "", 5},
    {"CountNegative", "Count=\"-3\"", "", -3},
    {"CountHexIsReadAsDecimal", "Count=\"0x10\"", "", 0},
    {"CountLargestValue", "Count=\"2147483647\"", "", 2147483647},
    {"CountSmallestValue", "Count=\"-2147483648\"", "", INT32_MIN},
    {"CountTooLargeSaturates", "Count=\"99999999999999999999\"", "", INT32_MAX},
    {"CountTooSmallSaturates", "Count=\"-2147483649\"", "", INT32_MIN},
};

INSTANTIATE_TEST_SUITE_P (TargetsInfoParser, PortAttributesTest, testing::ValuesIn (portCases),
                          caseName<PortCase>);

//==============================================================================
struct FailureCase
{
    const char* name;
    std::string xml;
    const char* message;
    // True when the message is JUCE's own; false when the parser writes it.
    bool messageComesFromXmlReader;
};

class ParseFailureTest : public testing::TestWithParam<FailureCase>
{
};

TEST_P (ParseFailureTest, ThrowsWithTheExactMessage)
{
    const auto& failure = GetParam();

    // For rows whose message is JUCE's, first confirm that juce::XmlDocument rejects the same text
    // with the same words, so the parser is shown to pass that message through unchanged.
    if (failure.messageComesFromXmlReader)
    {
        juce::XmlDocument reference (failure.xml);
        // nullptr means JUCE itself could not read the text.
        ASSERT_TRUE (reference.getDocumentElement() == nullptr);
        ASSERT_EQ (reference.getLastParseError().toStdString(), failure.message);
    }

    try
    {
        parseTargetsInfo (juce::String (failure.xml));
        // Reached only when parsing succeeds; an exception of any other type escapes the catch and
        // also fails the test.
        FAIL() << "no exception";
    }
    catch (const XmlParseException& e)
    {
        // EXPECT_STREQ compares C strings, so what() must hold exactly the message text.
        EXPECT_STREQ (e.what(), failure.message);
    }
}

// Element names are matched with case, so config, brand and revision fail. Text, CDATA or entities
// directly in Config, Brand, Family, Revisions or Ports fail too, even after a valid Brand. The
// message names the element expected at that level, with only Revision in quotes. ImageSha256 must
// be exactly 64 hex digits and ImageSize a non-negative decimal that is not too large, and both
// messages name the revision version and product.
const FailureCase failureCases[] = {
    {"EmptyText", "", "not enough input", true},
    {"UnterminatedDoctype", "<!DOCTYPE Config <Config/>", "malformed DTD", true},
    {"UnmatchedTags", "<Config><Brand></Config>", "unmatched tags", true},
    {"UnterminatedCdata", "<Config><![CDATA[abc</Config>", "unmatched tags", true},
    {"UnterminatedComment", "<Config>text<!-- abc</Config>", "unterminated comment", true},
    {"UnmatchedQuotes", "<Config Version=\"1></Config>", "unmatched quotes", true},
    {"AttributeWithoutValue", "<Config><Brand Name></Brand></Config>", "expected '=' after attribute 'Name'",
     true},
    // JUCE's reader gives up on these without saying why.
    {"TextWithoutElements", "Quenby", "the document does not begin with an XML element", false},
    {"UnterminatedXmlDeclaration", "<?xml version=\"1.0\"", "the document does not begin with an XML element",
     false},
    {"RootNotConfig", "<Catalogue><Brand/></Catalogue>", "Invalid element encountered. Expecting Config",
     false},
    {"RootConfigInOtherCase", "<config/>", "Invalid element encountered. Expecting Config", false},
    {"BrandInOtherCase", "<Config><brand Name=\"Quenby\"/></Config>",
     "Invalid element encountered. Expecting Brand", false},
    {"WordDirectlyInConfig", "<Config> Quenby <Brand/></Config>",
     "Invalid element encountered. Expecting Brand", false},
    {"CdataDirectlyInConfig", "<Config><Brand/><![CDATA[x]]></Config>",
     "Invalid element encountered. Expecting Brand", false},
    {"EntityTextDirectlyInConfig", "<Config>&amp;</Config>", "Invalid element encountered. Expecting Brand",
     false},
    {"StrayElementAfterValidBrand",
     "<Config><Brand Name=\"Quenby\"><Family><Product/></Family></Brand><Product/></Config>",
     "Invalid element encountered. Expecting Brand", false},
    {"ProductDirectlyInBrand", "<Config><Brand><Product/></Brand></Config>",
     "Invalid element encountered. Expecting Family", false},
    {"TextDirectlyInBrand", "<Config><Brand>x</Brand></Config>",
     "Invalid element encountered. Expecting Family", false},
    {"OtherElementInFamily", "<Config><Brand><Family><Product/><Device/></Family></Brand></Config>",
     "Invalid element encountered. Expecting Product", false},
    {"TextDirectlyInFamily", "<Config><Brand><Family><![CDATA[Product]]></Family></Brand></Config>",
     "Invalid element encountered. Expecting Product", false},
    {"RevisionInOtherCase", inQuenbyFamily ("<Product><Revisions><revision/></Revisions></Product>"),
     "Invalid element encountered. Expecting \"Revision\"", false},
    {"TextDirectlyInRevisions", inQuenbyFamily ("<Product><Revisions>1.0</Revisions></Product>"),
     "Invalid element encountered. Expecting \"Revision\"", false},
    {"OtherElementInPorts", inQuenbyFamily ("<Product><Ports><Port/><Revision/></Ports></Product>"),
     "Invalid element encountered. Expecting Port", false},
    {"TextDirectlyInPorts", inQuenbyFamily ("<Product><Ports>MIDI<Port/></Ports></Product>"),
     "Invalid element encountered. Expecting Port", false},
    // A check of the image that a typing error switched off would let any
    // image through, so these are errors rather than defaults.
    {"HashOneDigitShort", revisionWith ("ImageSha256=\"" + std::string (63, 'a') + "\""),
     "Invalid ImageSha256 in revision \"1.30\" of product \"Pad\": expected 64 hexadecimal digits", false},
    {"HashOneDigitLong", revisionWith ("ImageSha256=\"" + std::string (65, 'a') + "\""),
     "Invalid ImageSha256 in revision \"1.30\" of product \"Pad\": expected 64 hexadecimal digits", false},
    {"HashWithANonHexDigit", revisionWith ("ImageSha256=\"" + std::string (63, 'a') + "g\""),
     "Invalid ImageSha256 in revision \"1.30\" of product \"Pad\": expected 64 hexadecimal digits", false},
    {"HashEmpty", revisionWith ("ImageSha256=\"\""),
     "Invalid ImageSha256 in revision \"1.30\" of product \"Pad\": expected 64 hexadecimal digits", false},
    {"SizeNegative", revisionWith ("ImageSize=\"-1\""),
     "Invalid ImageSize in revision \"1.30\" of product \"Pad\": expected a decimal number of bytes", false},
    {"SizeInHex", revisionWith ("ImageSize=\"0x100\""),
     "Invalid ImageSize in revision \"1.30\" of product \"Pad\": expected a decimal number of bytes", false},
    {"SizeWithUnit", revisionWith ("ImageSize=\"12 KB\""),
     "Invalid ImageSize in revision \"1.30\" of product \"Pad\": expected a decimal number of bytes", false},
    {"SizeEmpty", revisionWith ("ImageSize=\"\""),
     "Invalid ImageSize in revision \"1.30\" of product \"Pad\": expected a decimal number of bytes", false},
    {"SizeBeyondAnyFile", revisionWith ("ImageSize=\"9999999999999999999999\""),
     "Invalid ImageSize in revision \"1.30\" of product \"Pad\": expected a decimal number of bytes", false},
};

INSTANTIATE_TEST_SUITE_P (TargetsInfoParser, ParseFailureTest, testing::ValuesIn (failureCases),
                          caseName<FailureCase>);

//==============================================================================
TEST (TargetsInfoParser, ReadsFromAnXmlDocumentBuiltFromAFile)
{
    // The argument only gives the temporary file an .xml extension; replaceWithText writes the
    // catalogue before the document is opened.
    juce::TemporaryFile file (".xml");
    ASSERT_TRUE (
        file.getFile().replaceWithText (inQuenbyFamily ("<Product Name=\"Q\" ProductID=\"0x21\"/>")));

    juce::XmlDocument document (file.getFile());
    // This overload takes the XmlDocument itself, so the catalogue is read from the file through
    // JUCE.
    const auto targets = parseTargetsInfo (document);

    EXPECT_EQ (describe (targets), describe ({{"Q", 0x21, 0x21, 5, BrandCode::Quenby, "", {}, {}}}));
}

TEST (TargetsInfoParser, CopiedProductOutlivesAndIsIndependentOfTheCatalogue)
{
    std::optional<ProductInfo> copy;

    {
        auto targets = parseTargetsInfo (juce::String (
            inQuenbyFamily ("<Product Name=\"Q-21\" ProductID=\"0x21\" SpecialPreInstructions=\"Hold A\">"
                            "<Revisions><Revision Version=\"1.0\" ImageUrl=\"a.bin\"/></Revisions>"
                            "<Ports><Port Name=\"Q-21 MIDI\" Count=\"2\"/></Ports></Product>")));
        ASSERT_EQ (targets.size(), 1u);

        // The copy is taken before the original is edited and then destroyed with targets at the
        // end of the block.
        copy = targets.front();

        // Each edit reaches a different member, including the nested revision and port vectors, so
        // any storage shared with the copy would show in the final comparison.
        auto& original = targets.front();
        original.name = "changed";
        original.specialPreInstructions << " changed";
        original.revisions.front().version = "changed";
        original.revisions.push_back ({});
        original.ports.front().name = "changed";
        original.ports.clear();
    }

    // The expected fields are the parsed values from before any edit.
    EXPECT_EQ (describe ({*copy}), describe ({{"Q-21",
                                               0x21,
                                               0x21,
                                               5,
                                               BrandCode::Quenby,
                                               "Hold A",
                                               {{"1.0", "Unspecified", "a.bin", "", ""}},
                                               {{"Q-21 MIDI", 2}}}}));
}

TEST (XmlParseException, OwnsItsUtf8MessageText)
{
    std::optional<XmlParseException> kept;

    {
        // Non-ASCII text, so what() must give back the full UTF-8 bytes.
        const auto text = juce::String (juce::CharPointer_UTF8 ("Ung\xc3\xbcltig \xe2\x80\x94 Stra\xc3\x9f"
                                                                "e"));
        const XmlParseException thrown (text);
        // The kept copy outlives both thrown and text, so its what() must not point into either.
        kept.emplace (thrown);
    }

    // Compared byte for byte with the same UTF-8 literal.
    EXPECT_STREQ (kept->what(), "Ung\xc3\xbcltig \xe2\x80\x94 Stra\xc3\x9f"
                                "e");
}
} // namespace
