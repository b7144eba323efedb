/*
 * Finds the raw MIDI device behind a sequencer port and writes to it without blocking.
 * findDeviceBehind queries the sequencer once and builds a "hw:" name. open hands a non-blocking
 * handle to the constructor, which collects its poll descriptors. sendMessageNow alternates writes
 * and polls until the message is written or the device stalls.
 */
#include "device/AlsaRawMidiOutputPort.h"

#include "device/AlsaPortIdentifier.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace
{
// A card's sequencer client numbers the ports of its raw MIDI devices as
// device × 32 + subdevice (256 ports shared by the 8 devices a card may have).
constexpr int portsPerRawMidiDevice = 32;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

std::optional<juce::String> AlsaRawMidiOutputPort::findDeviceBehind (const juce::String& juceIdentifier)
{
    const auto identifier = AlsaPortIdentifier::parse (juceIdentifier);

    if (!identifier)
        return std::nullopt;

    snd_seq_t* sequencer = nullptr;

    if (snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
        return std::nullopt;

    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    // Both info structures and the sequencer are freed below on every path that gets this far,
    // whether the lookup succeeds or not.
    snd_seq_client_info_malloc (&clientInfo);
    snd_seq_port_info_malloc (&portInfo);

    std::optional<juce::String> device;

    if (snd_seq_get_any_client_info (sequencer, identifier->client, clientInfo) == 0 &&
        snd_seq_get_any_port_info (sequencer, identifier->client, identifier->port, portInfo) == 0)
    {
        const auto card = snd_seq_client_info_get_card (clientInfo);
        const bool cardsOwnClient =
            snd_seq_client_info_get_type (clientInfo) == SND_SEQ_KERNEL_CLIENT && card >= 0;
        const bool hardwarePort = (snd_seq_port_info_get_type (portInfo) & SND_SEQ_PORT_TYPE_HARDWARE) != 0;

        // For a card's own client on card 1, port 33 gives "hw:1,1,1" (33 / 32 = 1, 33 % 32 = 1),
        // and port 5 gives "hw:1,0,5".
        if (cardsOwnClient && hardwarePort)
            device = "hw:" + juce::String (card) + "," +
                     juce::String (identifier->port / portsPerRawMidiDevice) + "," +
                     juce::String (identifier->port % portsPerRawMidiDevice);
    }

    snd_seq_port_info_free (portInfo);
    snd_seq_client_info_free (clientInfo);
    snd_seq_close (sequencer);
    return device;
}

std::unique_ptr<AlsaRawMidiOutputPort> AlsaRawMidiOutputPort::open (const juce::String& deviceName,
                                                                    juce::String& error)
{
    snd_rawmidi_t* output = nullptr;

    // Non-blocking, so that a device that stopped reading cannot hold a send
    // for ever: room is waited for with poll, within stallLimitMs.
    if (const auto result = snd_rawmidi_open (nullptr, &output, deviceName.toRawUTF8(), SND_RAWMIDI_NONBLOCK);
        result < 0)
    {
        error = "cannot open raw MIDI device " + deviceName + ": " + snd_strerror (result);
        return nullptr;
    }

    return std::unique_ptr<AlsaRawMidiOutputPort> (new AlsaRawMidiOutputPort (output));
}

AlsaRawMidiOutputPort::AlsaRawMidiOutputPort (snd_rawmidi_t* outputToUse)
    : output (outputToUse)
{
    // The descriptor count sizes the vector before it is filled. A negative count or fill result
    // leaves it empty, and then the poll in waitForRoom only sleeps for its timeout.
    pollDescriptors.resize ((size_t)juce::jmax (0, snd_rawmidi_poll_descriptors_count (output)));
    const auto filled =
        snd_rawmidi_poll_descriptors (output, pollDescriptors.data(), (unsigned int)pollDescriptors.size());
    pollDescriptors.resize ((size_t)juce::jmax (0, filled));
}

AlsaRawMidiOutputPort::~AlsaRawMidiOutputPort()
{
    snd_rawmidi_close (output);
}

void AlsaRawMidiOutputPort::sendMessageNow (const juce::MidiMessage& message)
{
    // Holding the lock for the whole message keeps two threads' messages from interleaving their
    // bytes on the device.
    const std::lock_guard<std::mutex> guard (sendLock);
    const auto* data = message.getRawData();
    const auto size = (size_t)message.getRawDataSize();
    size_t written = 0;
    // The stall clock restarts on every write that makes progress, so stallLimitMs bounds a pause,
    // not the whole message. A 100,000-byte block at 3,125 bytes a second takes about 32 s and
    // still goes through.
    auto lastProgressMs = nowMs();

    while (written < size)
    {
        const auto result = snd_rawmidi_write (output, data + written, size - written);

        if (result > 0)
        {
            written += (size_t)result;
            lastProgressMs = nowMs();
            continue;
        }

        // A result of 0, -EAGAIN (no room) or -EINTR means wait and retry. Any other error drops
        // the rest of the message without a report.
        if (result != 0 && result != -EAGAIN && result != -EINTR)
            return;

        const auto stalledMs = nowMs() - lastProgressMs;

        if (stalledMs >= stallLimitMs)
            return;

        // The wait gets what is left of the stall limit, at least 1 ms: after 9,600 ms without
        // progress it polls for at most 400 ms.
        waitForRoom (juce::jmax (1, stallLimitMs - (int)stalledMs));
    }
}

void AlsaRawMidiOutputPort::waitForRoom (int timeoutMs)
{
    // revents are cleared because the same descriptors are reused for every wait. poll's result
    // goes unchecked, since the write loop retries either way and the stall clock decides when to
    // stop.
    for (auto& descriptor : pollDescriptors)
        descriptor.revents = 0;

    ::poll (pollDescriptors.data(), (nfds_t)pollDescriptors.size(), timeoutMs);
}
