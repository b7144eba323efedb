/*
 * Wraps another port system so that each SysEx message passing through its ports, and each note it
 * reports, becomes a time-stamped line on a shared stream. Opened inputs and outputs are replaced
 * by TracedInput and TracedOutput wrappers that call trace before handing a message on, while the
 * other queries go straight to the inner system. Every write takes the caller's recursive mutex,
 * so lines from the input thread, the sending thread and notes never interleave.
 */
#include "cli/SysexTracePorts.h"

#include "cli/TerminalText.h"

// Forwards every incoming message to the caller's callback after tracing it.
// The port it wraps is destroyed first, so no message reaches a dead callback.
class SysexTracePorts::TracedInput final : public MidiInputPort, private juce::MidiInputCallback
{
public:
    TracedInput (SysexTracePorts& owner, juce::MidiInputCallback& callback)
        : traces (owner)
        , receiver (callback)
    {
    }

    ~TracedInput() override { port.reset(); }

    bool open (MidiPortSystem& ports, int index)
    {
        // This wrapper, not the caller's callback, is given to the inner system, so each incoming
        // message reaches the tracing handler first.
        port = ports.openInput (index, *this);
        // A null port means the inner system could not open the index; openInput then drops this
        // wrapper.
        return port != nullptr;
    }

    // These forward to port unchecked, which holds because openInput returns null instead of a
    // wrapper whose open failed.
    void start() override { port->start(); }
    bool deliversOnReceivingThread() const override { return port->deliversOnReceivingThread(); }
    void receive (int timeoutMs) override { port->receive (timeoutMs); }

private:
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        traces.trace ("in", message);
        receiver.handleIncomingMidiMessage (source, message);
    }

    SysexTracePorts& traces;
    juce::MidiInputCallback& receiver;
    std::unique_ptr<MidiInputPort> port;
};

class SysexTracePorts::TracedOutput final : public MidiOutputPort
{
public:
    TracedOutput (SysexTracePorts& owner, std::unique_ptr<MidiOutputPort> output)
        : traces (owner)
        , port (std::move (output))
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        // Tracing before sending puts the out line ahead of any in line for a reply delivered
        // during the send.
        traces.trace ("out", message);
        port->sendMessageNow (message);
    }

    void receiverHasCaughtUp() override { port->receiverHasCaughtUp(); }

private:
    SysexTracePorts& traces;
    std::unique_ptr<MidiOutputPort> port;
};

SysexTracePorts::SysexTracePorts (MidiPortSystem& ports, std::ostream& output,
                                  std::recursive_mutex& outputLock)
    : inner (ports)
    , stream (output)
    , lock (outputLock)
{
    // The listener captures this, so the destructor must clear it before the object goes away.
    inner.setNoteListener ([this] (const juce::String& text) { traceNote (text); });
}

SysexTracePorts::~SysexTracePorts()
{
    inner.setNoteListener ({});
}

juce::StringArray SysexTracePorts::getInputNames()
{
    return inner.getInputNames();
}

juce::StringArray SysexTracePorts::getOutputNames()
{
    return inner.getOutputNames();
}

std::unique_ptr<MidiInputPort> SysexTracePorts::openInput (int index, juce::MidiInputCallback& callback)
{
    // The wrapper is built before the port opens because it is the callback the inner system must
    // be given.
    auto input = std::make_unique<TracedInput> (*this, callback);

    if (!input->open (inner, index))
        return nullptr;

    return input;
}

std::unique_ptr<MidiOutputPort> SysexTracePorts::openOutput (int index)
{
    auto output = inner.openOutput (index);

    if (output == nullptr)
        return nullptr;

    return std::make_unique<TracedOutput> (*this, std::move (output));
}

bool SysexTracePorts::deliversRepliesDuringSend() const
{
    return inner.deliversRepliesDuringSend();
}

juce::String SysexTracePorts::describeMissingMidiSystem()
{
    return inner.describeMissingMidiSystem();
}

juce::String SysexTracePorts::formatTraceLine (const juce::Time& time, const char* direction,
                                               const juce::MidiMessage& message)
{
    // For 12:34:56.789, "out" and bytes F0 7D 01 F7, toHexString with group size 1 gives "f0 7d 01
    // f7", so the line reads "12:34:56.789 out F0 7D 01 F7".
    return timeStampOf (time) + direction + " " +
           juce::String::toHexString (message.getRawData(), message.getRawDataSize(), 1).toUpperCase();
}

juce::String SysexTracePorts::formatNoteLine (const juce::Time& time, const juce::String& text)
{
    return timeStampOf (time) + "note " + TerminalText::escapeControls (text);
}

juce::String SysexTracePorts::timeStampOf (const juce::Time& time)
{
    // Milliseconds are padded to three digits, so 5 ms gives ".005 ", and the trailing space
    // separates the stamp from the direction.
    return time.formatted ("%H:%M:%S") + juce::String::formatted (".%03d ", time.getMilliseconds());
}

void SysexTracePorts::traceNote (const juce::String& text)
{
    // The line is built outside the lock, which is held only for the write; std::endl flushes each
    // line at once.
    const auto line = formatNoteLine (juce::Time::getCurrentTime(), text);
    const std::lock_guard<std::recursive_mutex> guard (lock);
    stream << line << std::endl;
}

void SysexTracePorts::trace (const char* direction, const juce::MidiMessage& message)
{
    // Any message other than SysEx is passed on without a line.
    if (!message.isSysEx())
        return;

    const auto line = formatTraceLine (juce::Time::getCurrentTime(), direction, message);
    const std::lock_guard<std::recursive_mutex> guard (lock);
    stream << line << std::endl;
}
