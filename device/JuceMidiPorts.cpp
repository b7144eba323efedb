/*
 * Implements MidiPortSystem over JUCE's device lists and picks, for each platform, how ports are
 * opened: ALSA sequencer and raw MIDI classes on Linux, a WinMM input on Windows, and JUCE's own
 * MidiInput and MidiOutput elsewhere. Every list and every open takes portLifecycleLock, and the
 * wrapper ports take it again to start and to release JUCE's objects, so JUCE's shared client is
 * never changed by two threads at once. An index refers to the device list fetched again under the
 * lock at each open; an index outside that list gives nullptr. Reasons for failed opens go to the
 * note listener when one is set.
 */
#include "device/JuceMidiPorts.h"

#if JUCE_LINUX
#include "device/AlsaRawMidiOutputPort.h"
#include "device/AlsaSequencerInputPort.h"
#include "device/AlsaSequencerOutputPort.h"

#include <alsa/asoundlib.h>
#elif JUCE_WINDOWS
#include "device/WinmmInputPort.h"
#endif

#include <mutex>

namespace
{
// Guards JUCE's process-wide ALSA client: it is created and destroyed by
// whichever call first needs it or last releases it, without a lock of its own.
std::mutex& portLifecycleLock()
{
    // A function-local static is built on first use, so no other file's static initialisation can
    // reach it before it exists.
    static std::mutex lock;
    return lock;
}

#if !JUCE_LINUX
// Sends share the ALSA client's output buffer. Kept apart from the lifecycle
// lock so that an input's callback can reply while another port is closing.
std::mutex& sendLock()
{
    // Only the JuceMidiOutputPort wrapper uses this lock, and that wrapper is not built on Linux.
    static std::mutex lock;
    return lock;
}
#endif

#if JUCE_LINUX
// Matches libasound's error handler signature with C linkage and drops every message.
extern "C" void ignoreAlsaLibraryMessage (const char*, int, const char*, int, const char*, ...) {}
#endif

juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;

    // Names keep the list order, so a name's position is the index that openInput and openOutput
    // take, as long as the list has not changed.
    for (const auto& device : devices)
        names.add (device.name);

    return names;
}

#if !JUCE_LINUX && !JUCE_WINDOWS
// Stands between JUCE and the caller's callback, so that closing can cut the
// caller off before handing the port back to JUCE under the lifecycle lock.
class JuceMidiInputPort final : public MidiInputPort, private juce::MidiInputCallback
{
public:
    explicit JuceMidiInputPort (juce::MidiInputCallback& callbackToUse)
        : callback (callbackToUse)
    {
    }

    // Clearing forwarding under forwardingLock waits for a running callback to return, and after
    // that no message reaches the caller. Only then is JUCE's input released under the lifecycle
    // lock. The two locks are never held together here.
    ~JuceMidiInputPort() override
    {
        {
            const std::lock_guard<std::mutex> guard (forwardingLock);
            forwarding = false;
        }

        const std::lock_guard<std::mutex> guard (portLifecycleLock());
        input.reset();
    }

    // Called with the lifecycle lock held.
    bool open (const juce::String& identifier)
    {
        // Passing this sends JUCE's messages to the private overrides, which can be cut off.
        input = juce::MidiInput::openDevice (identifier, this);
        return input != nullptr;
    }

    void start() override
    {
        const std::lock_guard<std::mutex> guard (portLifecycleLock());
        // openInput returns only ports whose open succeeded, so input is not null here.
        input->start();
    }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (forwardingLock);

        if (forwarding)
            callback.handleIncomingMidiMessage (nullptr, message);
    }

    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8* messageData, int numBytesSoFar,
                                    double timestamp) override
    {
        const std::lock_guard<std::mutex> guard (forwardingLock);

        if (forwarding)
            callback.handlePartialSysexMessage (nullptr, messageData, numBytesSoFar, timestamp);
    }

    juce::MidiInputCallback& callback;
    std::mutex forwardingLock;
    bool forwarding = true;
    std::unique_ptr<juce::MidiInput> input;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiInputPort)
};
#endif

#if !JUCE_LINUX
class JuceMidiOutputPort final : public MidiOutputPort
{
public:
    explicit JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> outputToUse)
        : output (std::move (outputToUse))
    {
    }

    ~JuceMidiOutputPort() override
    {
        const std::lock_guard<std::mutex> guard (portLifecycleLock());
        output.reset();
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (sendLock());
        // Holding sendLock instead of the lifecycle lock lets a callback send while another thread
        // closes a port.
        output->sendMessageNow (message);
    }

private:
    std::unique_ptr<juce::MidiOutput> output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiOutputPort)
};
#endif
} // namespace

JuceMidiPorts::JuceMidiPorts()
{
#if JUCE_LINUX
    // The handler is set on libasound for the whole process.
    snd_lib_error_set_handler (ignoreAlsaLibraryMessage);
#endif
}

juce::String JuceMidiPorts::describeMissingMidiSystem()
{
#if JUCE_LINUX
    snd_seq_t* sequencer = nullptr;
    // The sequencer is opened only as a test and closed at once. SND_SEQ_NONBLOCK keeps the test
    // from waiting. An empty result means it opened, and off Linux the result is always empty.
    const auto error = snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);

    if (error < 0)
        return juce::String ("the ALSA sequencer could not be opened (") + snd_strerror (error) + ")";

    snd_seq_close (sequencer);
#endif
    return {};
}

void JuceMidiPorts::setNoteListener (std::function<void (const juce::String&)> listener)
{
    noteListener = std::move (listener);
}

void JuceMidiPorts::note (const juce::String& text) const
{
    // With no listener set, notes are dropped.
    if (noteListener)
        noteListener (text);
}

juce::StringArray JuceMidiPorts::getInputNames()
{
    const std::lock_guard<std::mutex> guard (portLifecycleLock());
    return namesOf (juce::MidiInput::getAvailableDevices());
}

juce::StringArray JuceMidiPorts::getOutputNames()
{
    const std::lock_guard<std::mutex> guard (portLifecycleLock());
    return namesOf (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiInputPort> JuceMidiPorts::openInput (int index, juce::MidiInputCallback& callback)
{
#if JUCE_LINUX
    const std::lock_guard<std::mutex> guard (portLifecycleLock());
    const auto devices = juce::MidiInput::getAvailableDevices();

    if (!juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;

    const auto& device = devices.getReference (index);
    juce::String error;

    // open fills error when it fails, and the note passes it on.
    if (auto input = AlsaSequencerInputPort::open (device.identifier, callback, error))
        return input;

    note ("cannot open input \"" + device.name + "\": " + error);
    return nullptr;
#elif JUCE_WINDOWS
    const std::lock_guard<std::mutex> guard (portLifecycleLock());
    const auto devices = juce::MidiInput::getAvailableDevices();

    if (!juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;

    // JUCE lists the WinMM devices in the order of their device IDs.
    juce::String error;

    // The list index is used directly as the WinMM device ID.
    if (auto input = WinmmInputPort::open ((unsigned int)index, callback, error))
        return input;

    note ("cannot open input \"" + devices.getReference (index).name + "\": " + error);
    return nullptr;
#else
    // The port is created before the lock is taken.
    auto port = std::make_unique<JuceMidiInputPort> (callback);
    bool opened = false;

    {
        const std::lock_guard<std::mutex> guard (portLifecycleLock());
        const auto devices = juce::MidiInput::getAvailableDevices();

        // A bad index short-circuits, so no open is tried.
        opened = juce::isPositiveAndBelow (index, devices.size()) &&
                 port->open (devices.getReference (index).identifier);
    }

    // A port that failed to open is destroyed outside the lock its destructor takes.
    if (!opened)
        return nullptr;

    return port;
#endif
}

std::unique_ptr<MidiOutputPort> JuceMidiPorts::openOutput (int index)
{
    const std::lock_guard<std::mutex> guard (portLifecycleLock());
    const auto devices = juce::MidiOutput::getAvailableDevices();

    if (!juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;

#if JUCE_LINUX
    const auto& device = devices.getReference (index);
    juce::String error;

    // The raw device is tried first. If it cannot be opened, the output falls back to the paced
    // sequencer port, and both outcomes are noted.
    if (const auto rawDevice = AlsaRawMidiOutputPort::findDeviceBehind (device.identifier))
    {
        if (auto output = AlsaRawMidiOutputPort::open (*rawDevice, error))
        {
            note ("output \"" + device.name + "\" writes to raw MIDI device " + *rawDevice);
            return output;
        }

        note ("output \"" + device.name + "\": " + error + "; sending through the sequencer, paced, instead");
    }

    if (auto output = AlsaSequencerOutputPort::open (device.identifier, error))
        return output;

    note ("cannot open output \"" + device.name + "\": " + error);
    return nullptr;
#else
    // A null result from JUCE gives nullptr with no note.
    auto output = juce::MidiOutput::openDevice (devices.getReference (index).identifier);

    if (output == nullptr)
        return nullptr;

    return std::make_unique<JuceMidiOutputPort> (std::move (output));
#endif
}
