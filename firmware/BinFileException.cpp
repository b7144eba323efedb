/*
 * Keeps its own copy of the message text and returns it from what().
 */
#include "firmware/BinFileException.h"

BinFileException::BinFileException (const char* messageText)
    : message (messageText)
{
}

const char* BinFileException::what() const noexcept
{
    return message.c_str();
}
