#pragma once

#include "device/CommException.h"

#include <cstdint>

// How the host side of an exchange failed.
enum class CommHostErrorKind : int32_t
{
    NoResponse = 0,
    CorruptData = 1,
    UnexpectedMessage = 2
};

// The host could not complete an exchange: no reply, a reply that could not be
// decoded, or a reply that does not answer the request.
class CommHostException : public CommException
{
public:
    explicit CommHostException (CommHostErrorKind kind) noexcept;

    ~CommHostException() override;

    // The text of the kind; empty for a kind outside the enum.
    const char* what() const noexcept override;

    CommHostErrorKind getKind() const noexcept { return kind; }

private:
    CommHostErrorKind kind;
};
