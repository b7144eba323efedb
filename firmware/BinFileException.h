#pragma once

#include <exception>
#include <string>

// Raised by the firmware image reader when the image cannot be read as laid
// out: its records run past the end of the file or the stream stops
// delivering the bytes of a record.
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
