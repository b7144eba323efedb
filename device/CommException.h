#pragma once

#include <exception>

// A command exchange with a device failed, without further detail. Subclasses
// tell whether the host or the device side gave up; what() is the text the
// user is shown.
class CommException : public std::exception
{
public:
    ~CommException() override;

    // "An unspecified communication error has occured".
    const char* what() const noexcept override;
};
