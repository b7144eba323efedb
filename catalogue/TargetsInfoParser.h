#pragma once

#include "catalogue/TargetsInfo.h"
#include "catalogue/XmlParseException.h"

#include <juce_core/juce_core.h>

// Builds the catalogue from a targets file: Config, then Brand, Family and
// Product elements, each product with optional Revisions and Ports lists.
// Missing or malformed attribute values fall back to defaults, never fail.
// Throws XmlParseException with the XML reader's own error text when the
// document has no root element, or with "Invalid element encountered. ..."
// when an element (or non-blank character data) stands where another element
// is expected. Nothing of a partly read catalogue survives a failure.
TargetsInfo parseTargetsInfo (juce::XmlDocument& document);

// Same as above for a document already decoded into text.
TargetsInfo parseTargetsInfo (const juce::String& documentText);
