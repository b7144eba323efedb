#pragma once

#include <juce_core/juce_core.h>

#include <exception>
#include <string>

// Raised when the targets file cannot be turned into a catalogue: the text is
// not well-formed XML or an element stands where another was expected.
class XmlParseException : public std::exception
{
public:
    // Keeps its own UTF-8 copy of the message, so it stays valid wherever the
    // exception is caught.
    explicit XmlParseException (const juce::String& message);

    // The message in UTF-8.
    const char* what() const noexcept override;

private:
    std::string message;
};
