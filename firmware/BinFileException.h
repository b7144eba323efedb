#pragma once

#include <exception>
#include <string>

// Raised by the firmware image reader when the image cannot be read as laid
// out: its records run past the end of the file or the stream stops
// delivering the bytes of a record. The programming raises it too when the
// image holds no byte for the memory the device offers: the image, not the
// device, is what the user has to change.
class BinFileException : public std::exception
{
public:
    // Keeps its own copy of the message, so it stays valid wherever the
    // exception is caught.
    explicit BinFileException (const char* message);

    // The message given at construction.
    const char* what() const noexcept override;

private:
    std::string message;
};
