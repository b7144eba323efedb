/*
 * Base exception for failed device exchanges, with one fixed generic text.
 */
#include "device/CommException.h"

CommException::~CommException() = default;

const char* CommException::what() const noexcept
{
    return "An unspecified communication error has occured";
}
