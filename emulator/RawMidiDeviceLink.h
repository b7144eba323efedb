#pragma once

#include "emulator/MidiByteStreamParser.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class EmulatedDevice;

// Plays an EmulatedDevice on a raw MIDI byte stream, as the firmware of a USB
// MIDI device does on its cable: bytes from the host come in, whole messages go
// to the device, and its replies go back out as bytes. The stream is a file
// descriptor open for reading and writing: the raw side of a virtual MIDI card
// (/dev/snd/midiC0D0 with snd-virmidi), a socket or a terminal in raw mode.
//
// Reading, parsing and the device's replies all happen on the link's own
// thread, one message at a time, so the device sees the host's messages in
// order and its replies leave in the order it sends them. POSIX only.
class RawMidiDeviceLink
{
public:
    // What a raw MIDI device holds of the host's bytes until the link reads them.
    static constexpr size_t inputBufferBytes = 256 * 1024;

    // Takes over `fileDescriptor`: it is switched to non-blocking mode, given
    // an input buffer of inputBufferBytes when it is a raw MIDI device, and
    // closed with the link. `device` must outlive the link. Nothing is read
    // before start(). Throws std::runtime_error, with the descriptor closed,
    // when a raw MIDI device keeps refusing the larger buffer or no pipe can
    // be made.
    RawMidiDeviceLink (EmulatedDevice& device, int fileDescriptor);

    // Opens the raw MIDI device at `path` for reading and writing. Returns
    // nullptr, with the reason in `error`, when it cannot be opened.
    static std::unique_ptr<RawMidiDeviceLink> open (EmulatedDevice& device, const juce::String& path,
                                                    juce::String& error);

    // Stops the link (see stop()) and closes the stream.
    ~RawMidiDeviceLink();

    // Reads at most bytesPerSecond from the stream from then on, in pieces of
    // a hundredth of a second's worth, as a device that drains a slow cable;
    // 0 (the default) reads what there is at once. Call before start().
    void setDrainRate (int bytesPerSecond);

    // Makes the link the device's Sender and begins reading. Returns once the
    // link's thread has asked the stream for data for the first time: a raw
    // MIDI device passes on what the host sends only from then on. Call once.
    void start();

    // Stops reading and sending, and takes the link off the device. Once it
    // returns, the device is not called by the link any more. A late reply
    // the device is sleeping on delays it. Harmless when not started or
    // already stopped; must not be called from the device's Sender.
    void stop();

    // Waits up to `timeoutMs` (-1 for ever) for the stream to end on its own:
    // the other side closed it, or reading or writing failed. True when it has.
    bool waitForEnd (int timeoutMs);

    // Why the stream ended on its own; empty while it has not.
    juce::String getEndReason() const;

    // Bytes read from and written to the stream so far.
    uint64_t getBytesReceived() const noexcept { return bytesReceived; }
    uint64_t getBytesSent() const noexcept { return bytesSent; }

    // SysEx messages from the host that arrived cut short or too long.
    int getDroppedSysexCount() const noexcept { return droppedSysex; }

private:
    void run();
    void send (const juce::MidiMessage& message);
    bool waitUntilWritable();
    // Sleeps until untilMs (the millisecond counter) or stop(), whichever comes first.
    void pauseUntil (double untilMs);
    void endStream (const juce::String& reason);

    EmulatedDevice& device;
    const int streamFd;
    // Written by stop() to wake the link's thread out of poll().
    int wakeReadFd = -1;
    int wakeWriteFd = -1;

    MidiByteStreamParser parser;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    int drainBytesPerSecond = 0;
    juce::WaitableEvent firstReadDone{true};
    juce::WaitableEvent streamEnded{true};

    mutable std::mutex endLock;
    juce::String endReason;

    std::atomic<uint64_t> bytesReceived{0};
    std::atomic<uint64_t> bytesSent{0};
    std::atomic<int> droppedSysex{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RawMidiDeviceLink)
};
