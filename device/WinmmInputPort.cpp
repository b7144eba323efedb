/*
 * Reads one WinMM MIDI input so that each SysEx buffer goes back to the driver only after its
 * bytes are consumed. The driver's callback only queues an Arrival under arrivalLock and signals
 * an event. receive, on the reader's thread, swaps the queue out and turns short messages into
 * juce::MidiMessage. It feeds SysEx buffers through the reassembler and then lends each buffer
 * back. open prepares and lends every buffer and start discards what came early. The destructor
 * marks the port closing before resetting the driver, so the buffers returned then are not queued.
 */
#include "device/WinmmInputPort.h"

#include <windows.h>

#include <mmsystem.h>

#include <array>
#include <cmath>

namespace
{
// Falls back to the bare code when WinMM has no text for it; otherwise the text is followed by the
// code in brackets.
juce::String describeResult (MMRESULT result)
{
    std::array<wchar_t, MAXERRORLENGTH> text{};

    if (midiInGetErrorTextW (result, text.data(), (UINT)text.size()) != MMSYSERR_NOERROR)
        return "error " + juce::String ((int)result);

    return juce::String (text.data()) + " (" + juce::String ((int)result) + ")";
}
} // namespace

struct WinmmInputPort::Driver
{
    Driver() = default;
    // The event is auto-reset and starts unsignalled, so a wait consumes one signal; several
    // arrivals before a wait merge into one wake-up, which suffices because the reader drains the
    // whole queue.
    ~Driver() { CloseHandle (arrived); }

    HMIDIIN handle = nullptr;
    std::array<MIDIHDR, bufferCount> headers{};
    // One contiguous block of bufferCount times bufferBytes; header i points at the i-th 256-byte
    // slice.
    std::vector<char> memory = std::vector<char> ((size_t)bufferCount * bufferBytes);
    // Set by the driver's callback whenever it noted something. An event
    // rather than a condition variable: under Wine each wait and wake of one
    // is several calls into the Wine server, which showed in the exchange's
    // round trip.
    const HANDLE arrived = CreateEventW (nullptr, FALSE, FALSE, nullptr);
    // Once the device is being closed, returned buffers are no longer news.
    bool closing = false;

    // `instance` is the port pointer passed to midiInOpen. For a short message `first` is the
    // packed message; for SysEx it is the returned MIDIHDR, whose dwUser holds the index set in
    // open. Only that index is queued, and the bytes stay in the buffer until read.
    static void CALLBACK callback (HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR first, DWORD_PTR)
    {
        auto& port = *reinterpret_cast<WinmmInputPort*> (instance);

        switch (message)
        {
        case MIM_DATA:
            port.noteArrival ({Arrival::Kind::shortMessage, (juce::uint32)first});
            break;
        case MIM_LONGDATA:
        case MIM_LONGERROR:
            port.noteArrival (
                {message == MIM_LONGDATA ? Arrival::Kind::sysexBuffer : Arrival::Kind::brokenSysexBuffer,
                 (juce::uint32) reinterpret_cast<MIDIHDR*> (first)->dwUser});
            break;
        default:
            break;
        }
    }
};

std::unique_ptr<WinmmInputPort> WinmmInputPort::open (unsigned int deviceId,
                                                      juce::MidiInputCallback& callback, juce::String& error)
{
    // Built before midiInOpen because its address is the callback's instance; every early return
    // destroys it, and the destructor undoes what was set up.
    std::unique_ptr<WinmmInputPort> port (new WinmmInputPort (callback));
    auto& driver = *port->driver;

    const auto opened = midiInOpen (&driver.handle, deviceId, (DWORD_PTR)&Driver::callback,
                                    (DWORD_PTR)port.get(), CALLBACK_FUNCTION);

    if (opened != MMSYSERR_NOERROR)
    {
        // Cleared so the destructor, run as `port` goes out of scope, skips stopping and closing a
        // device that never opened.
        driver.handle = nullptr;
        error = "midiInOpen: " + describeResult (opened);
        return nullptr;
    }

    for (int index = 0; index < bufferCount; ++index)
    {
        auto& header = driver.headers[(size_t)index];
        header.lpData = driver.memory.data() + (size_t)index * bufferBytes;
        header.dwBufferLength = (DWORD)bufferBytes;
        // The callback reads this index back to name the buffer it returns.
        header.dwUser = (DWORD_PTR)index;

        const auto prepared = midiInPrepareHeader (driver.handle, &header, sizeof (header));

        if (prepared != MMSYSERR_NOERROR)
        {
            error = "midiInPrepareHeader: " + describeResult (prepared);
            return nullptr;
        }

        // Lent right after its own preparation; if a later preparation fails, the destructor takes
        // back and unprepares only headers flagged MHDR_PREPARED.
        port->lendBuffer (index);
    }

    return port;
}

WinmmInputPort::WinmmInputPort (juce::MidiInputCallback& callbackToUse)
    : callback (callbackToUse)
    , driver (std::make_unique<Driver>())
{
}

WinmmInputPort::~WinmmInputPort()
{
    if (driver->handle == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> guard (arrivalLock);
        // Set under the lock before midiInReset, so the buffer returns that the reset causes are
        // dropped in noteArrival instead of queued.
        driver->closing = true;
    }

    midiInStop (driver->handle);
    // Returns every buffer the driver still holds, so that they can be taken back.
    midiInReset (driver->handle);

    // Checks MHDR_PREPARED so that headers open never prepared are skipped.
    for (auto& header : driver->headers)
        if ((header.dwFlags & MHDR_PREPARED) != 0)
            midiInUnprepareHeader (driver->handle, &header, sizeof (header));

    midiInClose (driver->handle);
}

void WinmmInputPort::start()
{
    // Buffers that came back before the start go to the driver again unread.
    std::deque<Arrival> early;

    {
        const std::lock_guard<std::mutex> guard (arrivalLock);
        // The lock is held only for the swap; lending the buffers back happens after it is
        // released.
        early.swap (arrivals);
        pendingShortMessages = 0;
    }

    for (const auto& arrival : early)
        if (arrival.kind != Arrival::Kind::shortMessage)
            lendBuffer ((int)arrival.value);

    // A partial message from before the start is forgotten, so the first F0 begins afresh.
    reassembler.reset();
    midiInStart (driver->handle);
}

void WinmmInputPort::noteArrival (Arrival arrival)
{
    {
        const std::lock_guard<std::mutex> guard (arrivalLock);

        if (driver->closing)
            return;

        if (arrival.kind == Arrival::Kind::shortMessage)
        {
            // At the cap a short message is dropped without signalling. SysEx buffers have no cap,
            // since each must be queued to be lent back at all.
            if (pendingShortMessages == maxPendingShortMessages)
                return;

            ++pendingShortMessages;
        }

        arrivals.push_back (arrival);
    }

    SetEvent (driver->arrived);
}

void WinmmInputPort::receive (int timeoutMs)
{
    // Even with a timeout of 0, whatever is already queued is handed over once before returning.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        // A pass counts only completed messages. One that consumed just a dropped status, a broken
        // buffer or a middle SysEx piece returns 0, and the wait goes on.
        if (handOverArrivals() > 0)
            return;

        // Rounded up below, so that, for example, 0.3 ms left becomes a 1 ms wait rather than 0,
        // which would spin.
        const auto remainingMs = deadline - juce::Time::getMillisecondCounterHiRes();

        if (remainingMs <= 0.0)
            return;

        // A wake-up for arrivals already handed over finds nothing and waits again.
        WaitForSingleObject (driver->arrived, (DWORD)std::ceil (remainingMs));
    }
}

int WinmmInputPort::handOverArrivals()
{
    std::deque<Arrival> taken;

    {
        const std::lock_guard<std::mutex> guard (arrivalLock);
        // Everything queued so far is taken in the order the driver returned it; arrivals during
        // the hand-over wait for the next pass.
        taken.swap (arrivals);
        pendingShortMessages = 0;
    }

    int handedOver = 0;

    for (const auto& arrival : taken)
        handedOver += handOver (arrival);

    return handedOver;
}

int WinmmInputPort::handOver (const Arrival& arrival)
{
    // Milliseconds turned into seconds; every message completed from one buffer gets the same
    // time.
    const auto time = juce::Time::getMillisecondCounter() * 0.001;

    if (arrival.kind == Arrival::Kind::shortMessage)
    {
        // The packed value holds the status in bits 0 to 7 and the data bytes in bits 8 to 15 and
        // 16 to 23; for example, 0x00403C90 becomes 90 3C 40.
        const auto status = (int)(arrival.value & 0xFF);

        // Running status never reaches us: the driver packs the status byte into every message.
        if (status < 0x80 || status == 0xF0 || status == 0xF7)
            return 0;

        const juce::uint8 bytes[] = {(juce::uint8)status, (juce::uint8) ((arrival.value >> 8) & 0x7F),
                                     (juce::uint8) ((arrival.value >> 16) & 0x7F)};
        // Only the first 1 to 3 bytes are used, as the status implies; for example, 0xC0 gives 2
        // and 0xF8 gives 1.
        const auto size = juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8)status);
        callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes, size, time));
        return 1;
    }

    // For SysEx kinds, value is the buffer index that came back through dwUser.
    const auto index = (int)arrival.value;
    const auto& header = driver->headers[(size_t)index];
    // Counts the messages this buffer completes; a middle piece of a long SysEx gives 0.
    int handedOver = 0;

    // The driver found the message malformed; what it holds is not handed on.
    if (arrival.kind == Arrival::Kind::brokenSysexBuffer)
        reassembler.reset();
    else
        reassembler.add (reinterpret_cast<const juce::uint8*> (header.lpData),
                         juce::jmin ((size_t)header.dwBytesRecorded, bufferBytes),
                         [&] (const juce::uint8* bytes, size_t size)
                         {
                             // Runs once per completed message, real-time bytes included; the
                             // bytes are valid only during this call.
                             callback.handleIncomingMidiMessage (nullptr,
                                                                 juce::MidiMessage (bytes, (int)size, time));
                             ++handedOver;
                         });

    // Lent back only after its bytes went through the reassembler, or were discarded as broken, so
    // the driver cannot overwrite unread data.
    lendBuffer (index);
    return handedOver;
}

void WinmmInputPort::lendBuffer (int index)
{
    midiInAddBuffer (driver->handle, &driver->headers[(size_t)index], sizeof (MIDIHDR));
}
