#pragma once

#include "catalogue/TargetsInfo.h"
#include "catalogue/XmlParseException.h"

#include <juce_core/juce_core.h>

// Builds the catalogue from a targets file: Config, then Brand, Family and
// Product elements, each product with optional Revisions and Ports lists.
// Missing or malformed attribute values fall back to defaults, never fail,
// except a revision's ImageSha256 and ImageSize: a malformed one throws
// XmlParseException with a text naming the product and revision.
// Throws XmlParseException with the XML reader's own error text when the
// document has no root element, or with "Invalid element encountered. ..."
// when an element (or non-blank character data) stands where another element
// is expected. Nothing of a partly read catalogue survives a failure.
//
// JUCE's reader has no defence against deeply nested elements or entity
// declarations (see XmlReaderGuard); a document made from text that has not
// been through the guard can take the reading thread down.
TargetsInfo parseTargetsInfo (juce::XmlDocument& document);

// Same as above for a document given as text, which is first checked by
// XmlReaderGuard: the way to read a targets file that comes from outside.
// Also throws XmlParseException for a document type declaration, or nesting
// too deep to be read safely.
TargetsInfo parseTargetsInfo (const juce::String& documentText);
