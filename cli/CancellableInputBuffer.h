#pragma once

#include "cli/CliCancellation.h"

#include <array>
#include <memory>
#include <streambuf>

// Reads a file descriptor (the terminal or console) for an std::istream, and
// ends the input as soon as the user asks to cancel: a question waiting for
// its answer then returns at a Ctrl-C instead of waiting for Enter. A plain
// read would not return: on Linux the signal handler restarts interrupted
// calls, and under Wine a console read went on waiting after Ctrl-C.
class CancellableInputBuffer final : public std::streambuf
{
public:
    // fd stays open and owned by the caller; cancellation must outlive this.
    CancellableInputBuffer (int fd, const CliCancellation& cancellation);
    ~CancellableInputBuffer() override;

protected:
    int_type underflow() override;

private:
    // How often a wait for input looks at the cancellation.
    static constexpr int pollIntervalMs = 50;

    // Where the bytes come from, as the platform waits for them; shared with
    // a read that may outlive the buffer.
    struct Source;

    const CliCancellation& cancellation;
    const std::shared_ptr<Source> source;
    std::array<char, 256> buffer{};
};
