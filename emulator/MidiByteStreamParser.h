#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Cuts a raw MIDI byte stream, as a cable or a raw MIDI device delivers it in
// pieces of any size, into whole messages, the way a device's MIDI input does:
//
// - A SysEx message is handed on whole, from 0xF0 to 0xF7, however it was split.
// - Real-time bytes (0xF8 and above) are handed on at once as messages of their
//   own, also from the middle of another message, which then goes on.
// - Channel messages may use running status; system common messages end it.
// - A SysEx message cut short by any other status byte, or growing past the
//   size limit, is dropped, as are stray data bytes, a stray 0xF7 and the
//   undefined status bytes 0xF4, 0xF5, 0xF9 and 0xFD.
//
// Not thread-safe: one stream, one thread.
class MidiByteStreamParser
{
public:
    using MessageHandler = std::function<void (const juce::MidiMessage&)>;

    // SysEx messages longer than this, 0xF0 and 0xF7 included, are dropped.
    static constexpr size_t defaultMaxSysexSize = 1 << 20;

    // Hands every complete message to `handler`, in stream order.
    explicit MidiByteStreamParser (MessageHandler handler, size_t maxSysexSize = defaultMaxSysexSize);

    // Parses `size` more bytes of the stream. The handler is called from here,
    // once for each message these bytes complete.
    void feed (const uint8_t* data, size_t size);

    // Forgets the message in progress and the running status, as after a
    // cable was plugged in anew.
    void reset();

    // SysEx messages dropped so far: cut short, or too long.
    int getDroppedSysexCount() const noexcept { return droppedSysex; }

private:
    enum class State
    {
        // Between messages, or after a complete message without running status.
        Idle,
        // Collecting the data bytes of a channel or system common message.
        Message,
        // Inside a SysEx message.
        Sysex,
        // Inside a SysEx message that is too long: its bytes are thrown away.
        DiscardingSysex
    };

    void handleStatusByte (uint8_t byte);
    void handleDataByte (uint8_t byte);
    void startMessage (uint8_t status, int dataBytes);
    void deliver (const uint8_t* data, size_t size);
    void dropSysexInProgress();

    MessageHandler handler;
    const size_t maxSysexSize;

    State state = State::Idle;
    std::vector<uint8_t> sysex;
    uint8_t message[3] = {};
    int messageSize = 0;
    int messageDataBytes = 0;
    // The status of the last channel message, reused by data bytes that follow
    // it without a status of their own; 0 when there is none.
    uint8_t runningStatus = 0;
    int droppedSysex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiByteStreamParser)
};
