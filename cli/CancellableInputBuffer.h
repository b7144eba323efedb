#pragma once

#include "cli/CliCancellation.h"

#include <array>
#include <streambuf>

// Reads a file descriptor (the terminal) for an std::istream, and ends the
// input as soon as the user asks to cancel: a question waiting for its answer
// then returns at a Ctrl-C instead of waiting for Enter. A plain read would
// not return, since the signal handler restarts interrupted calls.
class CancellableInputBuffer final : public std::streambuf
{
public:
    // fd stays open and owned by the caller; cancellation must outlive this.
    CancellableInputBuffer (int fd, const CliCancellation& cancellation);

protected:
    int_type underflow() override;

private:
    // How often a wait for input looks at the cancellation.
    static constexpr int pollIntervalMs = 50;

    const int fd;
    const CliCancellation& cancellation;
    std::array<char, 256> buffer{};
};
