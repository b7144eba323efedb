/*
 * Host-side exchange failure that keeps its kind and maps it to a fixed user-facing text.
 */
#include "device/CommHostException.h"

CommHostException::CommHostException (CommHostErrorKind errorKind) noexcept
    : kind (errorKind)
{
}

CommHostException::~CommHostException() = default;

const char* CommHostException::what() const noexcept
{
    switch (kind)
    {
    case CommHostErrorKind::NoResponse:
        return "No reponse was received from the device";
    case CommHostErrorKind::CorruptData:
        return "The device returned corrupt data";
    case CommHostErrorKind::UnexpectedMessage:
        return "An unexpected or invalid message was received";
    }

    // Reached only for a value cast into the enum outside its three kinds.
    return "";
}
