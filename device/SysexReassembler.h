#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Puts SysEx messages together again from the pieces a MIDI driver hands on:
// the ALSA sequencer gives a long message as consecutive SysEx events, the
// first beginning with F0 and the last ending with F7. The bytes come from a
// device and are not trusted: a message that another status byte or a new F0
// cuts short, bytes before any F0 and a message that grows beyond the cap are
// dropped, never handed on. Real-time bytes (F8-FF) met on the way are handed
// on as messages of their own and do not disturb the message around them.
class SysexReassembler
{
public:
    // The longest message handed on, F0 and F7 included.
    static constexpr size_t defaultMaxMessageBytes = 1024 * 1024;

    explicit SysexReassembler (size_t maxMessageBytes = defaultMaxMessageBytes);

    // Takes the bytes of the next piece and calls handler (const uint8_t*, size_t)
    // for every message it completes, in order; the bytes are valid only during
    // the call.
    template <typename Handler> void add (const uint8_t* data, size_t size, Handler&& handler)
    {
        for (size_t i = 0; i < size; ++i)
        {
            const auto byte = data[i];

            if (byte >= 0xF8)
                handler (&data[i], size_t{1});
            else if (takeByte (byte))
                handler (message.data(), message.size());
        }
    }

    // Forgets the message in progress, as when pieces of it were lost.
    void reset();

    // True while a message has begun and not yet ended or been dropped.
    bool isInsideMessage() const noexcept { return state != State::waitingForStart; }

private:
    enum class State
    {
        waitingForStart,
        collecting,
        skippingOversize
    };

    // True when `byte` completed the message now in `message`.
    bool takeByte (uint8_t byte);

    const size_t maxMessageBytes;
    State state = State::waitingForStart;
    std::vector<uint8_t> message;
};
