#pragma once

#include <exception>

// The programming sequence gave up between two blocks because it was asked
// to. The device stays in its update mode: it is found again waiting for an
// update, and a later update completes it.
class UpdateStoppedException : public std::exception
{
public:
    ~UpdateStoppedException() override;

    const char* what() const noexcept override;
};
