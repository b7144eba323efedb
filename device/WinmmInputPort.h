#pragma once

#include "device/MidiInputPort.h"
#include "device/SysexReassembler.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// An input from one Windows multimedia (WinMM) MIDI device (Windows only),
// read by whoever waits for a message, as on Linux.
//
// The driver fills SysEx into buffers we lend it and hands each back when it
// is full or the message has ended; a long message comes as several buffers.
// JUCE's own input gives every buffer marked done back to the driver after
// each callback, including buffers whose data nobody has read yet, which the
// driver then overwrites: under Wine replies longer than one buffer never
// completed and back-to-back replies were lost. Here a buffer goes back to the
// driver only after its own bytes have gone through SysexReassembler, and
// buffers are read in the order the driver returned them. The driver's
// callback thread only notes what arrived; the reading, the requeueing and the
// hand-over to the callback happen in receive.
class WinmmInputPort final : public MidiInputPort
{
public:
    // SysEx buffers lent to the driver, of the size JUCE lends and Wine's
    // driver was measured with; a longer message fills several. Between two
    // receives, the 32 KiB they hold together can wait unread; a longer burst
    // waits in the driver or is lost, as with a full kernel queue on Linux.
    static constexpr int bufferCount = 128;
    static constexpr size_t bufferBytes = 256;

    // Short messages kept for the next receive (a device's active sensing
    // while nobody reads, say); later ones are dropped until it has run.
    static constexpr size_t maxPendingShortMessages = 2000;

    // Opens WinMM input device `deviceId` (its position in midiInGetNumDevs'
    // range) and lends it the buffers; messages go to `callback`, which must
    // outlive the port. Returns nullptr, with the reason in `error`, when the
    // driver refuses.
    static std::unique_ptr<WinmmInputPort> open (unsigned int deviceId, juce::MidiInputCallback& callback,
                                                 juce::String& error);

    // Stops the device, takes the buffers back and closes it. Must not run
    // while receive does.
    ~WinmmInputPort() override;

    // Drops whatever arrived since opening and starts the device.
    void start() override;

    bool deliversOnReceivingThread() const override { return true; }

    // See MidiInputPort. One thread at a time, once started.
    void receive (int timeoutMs) override;

private:
    struct Driver;

    // What the driver's callback noted: a short message, or the index of a
    // SysEx buffer it returned (with whether it flagged the message as broken).
    struct Arrival
    {
        enum class Kind
        {
            shortMessage,
            sysexBuffer,
            brokenSysexBuffer
        };

        Kind kind;
        juce::uint32 value;
    };

    explicit WinmmInputPort (juce::MidiInputCallback& callback);

    // Called from the driver's callback, on a thread of the driver's.
    void noteArrival (Arrival arrival);

    // Hands over what has arrived; returns how many messages it handed over.
    int handOverArrivals();
    int handOver (const Arrival& arrival);
    void lendBuffer (int index);

    juce::MidiInputCallback& callback;
    std::unique_ptr<Driver> driver;
    SysexReassembler reassembler;

    std::mutex arrivalLock;
    std::deque<Arrival> arrivals;
    size_t pendingShortMessages = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WinmmInputPort)
};
