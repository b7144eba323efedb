#pragma once

#include <functional>
#include <memory>

// Turns the user's interrupt into a call the program can act on instead of
// the end of the program: Ctrl-C on a terminal (SIGINT) on POSIX systems,
// Ctrl-C and Ctrl-Break in a console on Windows. One listener at a time.
class InterruptListener
{
public:
    // Starts listening. onInterrupt runs once for each interrupt, on a thread
    // of the listener's (never in a signal handler), so it may do anything
    // but destroy this listener.
    explicit InterruptListener (std::function<void()> onInterrupt);

    // Gives interrupts back their default effect, then waits for a call of
    // onInterrupt in progress.
    ~InterruptListener();

    // False when the system refused: an interrupt then ends the program.
    bool isListening() const noexcept;

    struct Native;

private:
    std::unique_ptr<Native> native;

    InterruptListener (const InterruptListener&) = delete;
    InterruptListener& operator= (const InterruptListener&) = delete;
};
