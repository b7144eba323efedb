#pragma once

#include <functional>
#include <memory>

// Turns the user's interrupt, and the system's request to end the program,
// into calls the program can act on instead of its end: Ctrl-C on a terminal
// (SIGINT), and SIGTERM and SIGHUP, on POSIX systems; Ctrl-C and Ctrl-Break,
// and closing the console, logging off and shutting down, on Windows. One
// listener at a time.
class InterruptListener
{
public:
    enum class Kind
    {
        // The user pressed Ctrl-C (or Ctrl-Break).
        interrupt,
        // The system or another program asks the program to end (a kill, a
        // closed terminal or console, a logoff, a shutdown).
        termination
    };

    // Starts listening. onInterrupt runs once for each interrupt, on a thread
    // of the listener's (never in a signal handler), so it may do anything
    // but destroy this listener. On Windows the system ends the program a few
    // seconds after a termination whatever it does; until then it may finish
    // what it is doing and exit.
    explicit InterruptListener (std::function<void (Kind)> onInterrupt);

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
