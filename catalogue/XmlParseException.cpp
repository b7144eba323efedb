/*
 * Stores the message as a UTF-8 std::string and returns its characters from what().
 */
#include "catalogue/XmlParseException.h"

XmlParseException::XmlParseException (const juce::String& messageText)
    : message (messageText.toStdString())
{
}

const char* XmlParseException::what() const noexcept
{
    return message.c_str();
}
