#include "emulator/RawMidiDeviceLink.h"

#include "emulator/EmulatedDevice.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#if defined(__linux__)
#include <sound/asound.h>
#include <sys/ioctl.h>
#endif

namespace
{
juce::String describeErrno (const juce::String& what, int error)
{
    return what + ": " + juce::String (std::strerror (error));
}

void closeIfOpen (int fd)
{
    if (fd >= 0)
        ::close (fd);
}
} // namespace

RawMidiDeviceLink::RawMidiDeviceLink (EmulatedDevice& deviceToPlay, int fileDescriptor)
    : device (deviceToPlay)
    , streamFd (fileDescriptor)
    , parser ([this] (const juce::MidiMessage& message) { device.handleMessage (message); })
{
    if (streamFd < 0)
        throw std::invalid_argument ("RawMidiDeviceLink needs an open file descriptor");

    const auto flags = ::fcntl (streamFd, F_GETFL);

    if (flags >= 0)
        ::fcntl (streamFd, F_SETFL, flags | O_NONBLOCK);

#if defined(__linux__)
    // A USB device holds the host off while it is busy; a raw MIDI device
    // drops what does not fit its input buffer (4 KiB by default) instead. The
    // largest write (65535 bytes, about 75 KiB framed) fits in this one whole,
    // so a link thread that the machine keeps waiting loses nothing. Not a raw
    // MIDI device (a pipe, a socket): the call fails and changes nothing.
    //
    // The kernel refuses the new size (EBUSY) while a driver is storing bytes
    // that arrive, and a link left with 4 KiB loses part of the first long
    // write whenever its thread is kept waiting: the size is asked for again
    // until it is taken.
    snd_rawmidi_params params{};
    params.stream = SNDRV_RAWMIDI_STREAM_INPUT;
    params.buffer_size = inputBufferBytes;
    params.avail_min = 1;

    for (int attempt = 0; ::ioctl (streamFd, SNDRV_RAWMIDI_IOCTL_PARAMS, &params) != 0 && errno == EBUSY;
         ++attempt)
    {
        if (attempt == 100)
        {
            ::close (streamFd);
            throw std::runtime_error ("cannot enlarge the raw MIDI input buffer: the device stays busy");
        }

        ::usleep (10000);
    }
#endif

    int wakeFds[2];

    if (::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        const auto error = errno;
        ::close (streamFd);
        throw std::runtime_error (describeErrno ("cannot create a pipe", error).toStdString());
    }

    wakeReadFd = wakeFds[0];
    wakeWriteFd = wakeFds[1];
}

std::unique_ptr<RawMidiDeviceLink> RawMidiDeviceLink::open (EmulatedDevice& device, const juce::String& path,
                                                            juce::String& error)
{
    const auto fd = ::open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
    {
        error = describeErrno ("cannot open " + path, errno);
        return nullptr;
    }

    try
    {
        return std::make_unique<RawMidiDeviceLink> (device, fd);
    }
    catch (const std::runtime_error& e)
    {
        error = path + ": " + e.what();
        return nullptr;
    }
}

RawMidiDeviceLink::~RawMidiDeviceLink()
{
    stop();
    closeIfOpen (wakeReadFd);
    closeIfOpen (wakeWriteFd);
    ::close (streamFd);
}

void RawMidiDeviceLink::setDrainRate (int bytesPerSecond)
{
    jassert (!thread.joinable());
    drainBytesPerSecond = juce::jmax (0, bytesPerSecond);
}

void RawMidiDeviceLink::pauseUntil (double untilMs)
{
    for (auto leftMs = untilMs - juce::Time::getMillisecondCounterHiRes(); leftMs > 0.0 && !stopRequested;
         leftMs = untilMs - juce::Time::getMillisecondCounterHiRes())
    {
        pollfd wake{wakeReadFd, POLLIN, 0};
        ::poll (&wake, 1, juce::jmax (1, (int)std::ceil (leftMs)));
    }
}

void RawMidiDeviceLink::start()
{
    jassert (!thread.joinable());

    device.setSender ([this] (const juce::MidiMessage& message) { send (message); });
    thread = std::thread ([this] { run(); });
    firstReadDone.wait();
}

void RawMidiDeviceLink::stop()
{
    if (!thread.joinable())
        return;

    stopRequested = true;
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write (wakeWriteFd, &wake, 1);
    thread.join();
    device.setSender ({});
}

bool RawMidiDeviceLink::waitForEnd (int timeoutMs)
{
    return streamEnded.wait (timeoutMs);
}

juce::String RawMidiDeviceLink::getEndReason() const
{
    const std::lock_guard<std::mutex> guard (endLock);
    return endReason;
}

void RawMidiDeviceLink::run()
{
    // A raw MIDI device drops what the host sends until it is first read from.
    bool firstRead = true;
    uint8_t buffer[4096];
    const auto readSize = drainBytesPerSecond > 0
                              ? juce::jlimit<size_t> (1, sizeof (buffer), (size_t)drainBytesPerSecond / 100)
                              : sizeof (buffer);
    // When the next read may happen at the drain rate: a schedule rather than
    // a pause per read, so that late wake-ups do not slow the rate down.
    auto nextReadMs = juce::Time::getMillisecondCounterHiRes();

    while (!stopRequested)
    {
        if (drainBytesPerSecond > 0)
            pauseUntil (nextReadMs);

        const auto received = ::read (streamFd, buffer, readSize);
        const auto readError = errno;

        if (std::exchange (firstRead, false))
            firstReadDone.signal();

        if (received > 0)
        {
            if (drainBytesPerSecond > 0)
                nextReadMs = juce::jmax (nextReadMs, juce::Time::getMillisecondCounterHiRes() - 10.0) +
                             1000.0 * (double)received / drainBytesPerSecond;

            bytesReceived += (uint64_t)received;
            parser.feed (buffer, (size_t)received);
            droppedSysex = parser.getDroppedSysexCount();
            continue;
        }

        if (received == 0)
        {
            endStream ("the stream was closed by the other side");
            return;
        }

        if (readError != EAGAIN && readError != EINTR)
        {
            endStream (describeErrno ("reading failed", readError));
            return;
        }

        pollfd fds[] = {{streamFd, POLLIN, 0}, {wakeReadFd, POLLIN, 0}};

        if (::poll (fds, 2, -1) < 0 && errno != EINTR)
        {
            endStream (describeErrno ("waiting for data failed", errno));
            return;
        }
    }
}

void RawMidiDeviceLink::send (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    auto remaining = (size_t)message.getRawDataSize();

    while (remaining > 0 && !stopRequested)
    {
        const auto written = ::write (streamFd, data, remaining);

        if (written > 0)
        {
            data += written;
            remaining -= (size_t)written;
            bytesSent += (uint64_t)written;
            continue;
        }

        if (written < 0 && errno != EAGAIN && errno != EINTR)
        {
            endStream (describeErrno ("writing failed", errno));
            return;
        }

        if (!waitUntilWritable())
            return;
    }
}

bool RawMidiDeviceLink::waitUntilWritable()
{
    pollfd fds[] = {{streamFd, POLLOUT, 0}, {wakeReadFd, POLLIN, 0}};

    if (::poll (fds, 2, -1) < 0 && errno != EINTR)
    {
        endStream (describeErrno ("waiting to write failed", errno));
        return false;
    }

    return (fds[1].revents & POLLIN) == 0;
}

void RawMidiDeviceLink::endStream (const juce::String& reason)
{
    {
        const std::lock_guard<std::mutex> guard (endLock);

        if (endReason.isNotEmpty())
            return;

        endReason = reason;
    }

    stopRequested = true;
    streamEnded.signal();
}
