#include "device/MidiTargetDevice.h"

#include "device/CommHostException.h"
#include "device/CommTargetException.h"
#include "device/DeviceProtocol.h"
#include "device/FirmwareProgrammer.h"
#include "device/FirmwareVersion.h"
#include "device/SysexException.h"

#include <cmath>
#include <utility>

namespace
{
constexpr uint8_t broadcastDeviceId = 0x7F;

// Payload bytes an identification reply must hold for its device ID and update-mode flag.
constexpr uint32_t minimumIdentificationPayload = 4;
// Beyond this many payload bytes the reply carries its two texts.
constexpr uint32_t identificationPayloadWithoutTexts = 5;
constexpr uint32_t versionPayload = 2;

KestrelHeader makeHeader (const ProductInfo& product, int32_t productId)
{
    KestrelHeader header;
    header.longManufacturerId = product.brand == BrandCode::Strella;
    header.manufacturerId = product.brand == BrandCode::Quenby    ? DeviceProtocol::quenbyManufacturerId
                            : product.brand == BrandCode::Strella ? DeviceProtocol::strellaManufacturerId
                                                                  : 0;
    header.deviceId = broadcastDeviceId;
    header.familyId = product.familyId;
    header.productId = (uint8_t)(productId & 0xFF);
    return header;
}
} // namespace

MidiTargetDevice::MidiTargetDevice (const ProductInfo& product, MidiPortSystem& portSystem)
    : TargetDevice (product)
    , ports (portSystem)
    , normalHeader (makeHeader (product, product.productId))
    , updateHeader (makeHeader (product, product.updateProductId))
{
}

MidiTargetDevice::~MidiTargetDevice()
{
    closePorts();
}

juce::String MidiTargetDevice::getFirmwareVersion() const
{
    return firmwareVersion;
}

int MidiTargetDevice::compareVersions (const juce::String& a, const juce::String& b) const
{
    return FirmwareVersion::compare (a, b);
}

juce::String MidiTargetDevice::getDeviceName() const
{
    return deviceName;
}

bool MidiTargetDevice::isWaitingForUpdate() const
{
    return waitingForUpdate;
}

void MidiTargetDevice::updateFirmware (juce::InputStream& image, StatusReporter* status,
                                       ProgressReporter* progress)
{
    FirmwareProgrammer (*this).run (image, status, progress);
}

void MidiTargetDevice::setPortIndexes (int newInputIndex, int newOutputIndex) noexcept
{
    inputIndex = newInputIndex;
    outputIndex = newOutputIndex;
}

bool MidiTargetDevice::openPorts()
{
    closePorts();

    midiInput = ports.openInput (inputIndex, *this);
    if (midiInput == nullptr)
        return false;

    midiOutput = ports.openOutput (outputIndex);
    if (midiOutput == nullptr)
    {
        midiInput.reset();
        return false;
    }

    {
        const juce::ScopedLock lock (replyLock);
        messageHandedOver = false;
    }

    midiInput->start();
    return true;
}

void MidiTargetDevice::closePorts()
{
    // The input goes first and its destructor waits for a running callback;
    // replyLock must not be held here, since that callback takes it.
    midiInput.reset();
    midiOutput.reset();
}

const KestrelHeader& MidiTargetDevice::getCurrentHeader() const noexcept
{
    return waitingForUpdate ? updateHeader : normalHeader;
}

std::unique_ptr<kvt::KestrelRxSysexMsg> MidiTargetDevice::exchange (const kvt::KestrelTxSysexMsg& request,
                                                                    uint8_t expectedCommand, int timeoutMs)
{
    if (midiOutput == nullptr)
        throw CommException();

    midiOutput->sendMessageNow (juce::MidiMessage (request.getData(), (int)request.getDataSize()));

    if (!waitForReply (timeoutMs))
        throw CommHostException (CommHostErrorKind::NoResponse);

    midiOutput->receiverHasCaughtUp();

    const juce::ScopedLock lock (replyLock);

    // A frame that never reached its 0xF7 cannot be trusted any more than one
    // with a bad checksum.
    if (pendingReply == nullptr || !pendingReply->isComplete())
    {
        pendingReply.reset();
        throw CommHostException (CommHostErrorKind::CorruptData);
    }

    const auto command = pendingReply->getCommand();

    if (command == expectedCommand)
    {
        auto reply = std::move (pendingReply);
        return command == DeviceProtocol::acknowledgement ? nullptr : std::move (reply);
    }

    auto reply = std::move (pendingReply);

    // An error report too short to name the command and the code would be
    // shown as a made-up "command 0x0" failure; it is just an invalid message.
    if (command == DeviceProtocol::errorReport && reply->getDataSize() >= 2)
    {
        const auto refusedCommand = reply->readByte();
        const auto errorCode = reply->readByte();
        throw CommTargetException (refusedCommand, errorCode);
    }

    throw CommHostException (CommHostErrorKind::UnexpectedMessage);
}

bool MidiTargetDevice::waitForReply (int timeoutMs)
{
    // A link that delivers during the send has given all it will by now, so
    // silence there is known at once. The event is not asked: without a
    // signal even a wait of 0 ms enters the kernel, and on a busy machine the
    // process can lose its processor there.
    if (ports.deliversRepliesDuringSend())
        return takeHandedOverFlag();

    if (midiInput != nullptr && midiInput->deliversOnReceivingThread())
        return receiveReply (timeoutMs);

    return replyEvent.wait (timeoutMs);
}

bool MidiTargetDevice::receiveReply (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // What the input hands over may be no reply at all (a clock tick), so it
    // is read until a SysEx message comes or the time is up.
    for (;;)
    {
        if (takeHandedOverFlag())
            return true;

        const auto remainingMs = deadline - juce::Time::getMillisecondCounterHiRes();

        if (remainingMs <= 0.0)
            return false;

        midiInput->receive ((int)std::ceil (remainingMs));
    }
}

bool MidiTargetDevice::takeHandedOverFlag()
{
    const juce::ScopedLock lock (replyLock);
    replyEvent.reset();
    return std::exchange (messageHandedOver, false);
}

void MidiTargetDevice::discardPendingReply()
{
    const juce::ScopedLock lock (replyLock);
    pendingReply.reset();
}

void MidiTargetDevice::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const juce::ScopedLock lock (replyLock);

    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();

    if (size <= 0 || bytes[0] != 0xF0)
        return;

    // The newest message wins; a damaged one leaves the slot empty, and either
    // way the waiting exchange is woken so that it need not sit out its limit.
    pendingReply.reset();
    try
    {
        auto reply = std::make_unique<kvt::KestrelRxSysexMsg>();
        reply->append (bytes, (uint32_t)size);
        pendingReply = std::move (reply);
    }
    catch (...)
    {
        pendingReply.reset();
    }

    messageHandedOver = true;
    replyEvent.signal();
}

bool MidiTargetDevice::identify()
{
    if (!openPorts())
        return false;

    try
    {
        auto reply = requestIdentification();
        readIdentification (*reply);
        reply.reset();

        if (!waitingForUpdate)
            readVersion();
    }
    catch (const CommException&)
    {
        closePorts();
        return false;
    }
    catch (const kvt::SysexException&)
    {
        closePorts();
        return false;
    }

    closePorts();
    return true;
}

std::unique_ptr<kvt::KestrelRxSysexMsg> MidiTargetDevice::requestIdentification()
{
    const auto sendIdentify = [this] (const KestrelHeader& header)
    {
        kvt::KestrelTxSysexMsg request (header, DeviceProtocol::identifyCommand);
        for (int i = 0; i < 3; ++i)
            request.appendByte (0x7F);
        request.finish();
        return exchange (request, DeviceProtocol::identifyReply, DeviceProtocol::identifyTimeoutMs);
    };

    std::unique_ptr<kvt::KestrelRxSysexMsg> reply;
    try
    {
        reply = sendIdentify (normalHeader);
    }
    catch (const CommHostException& e)
    {
        // A device that waits for an update may answer only to its update
        // product ID; asking again with the same ID would prove nothing.
        if (e.getKind() != CommHostErrorKind::NoResponse || updateHeader.productId == normalHeader.productId)
            throw;

        reply = sendIdentify (updateHeader);
        if (reply->getDataSize() < minimumIdentificationPayload)
            throw CommHostException (CommHostErrorKind::UnexpectedMessage);
        return reply;
    }

    if (reply->getDataSize() < minimumIdentificationPayload)
        throw CommHostException (CommHostErrorKind::UnexpectedMessage);

    // Peek at the update-mode flag: the extra message this product sends after
    // a normal-mode identification must be drained before anything else is asked.
    const bool replyInUpdateMode = reply->getData()[3] != 0;
    if (!replyInUpdateMode &&
        DeviceProtocol::hasQuirk (getProduct(), DeviceProtocol::Quirk::extraMessageAfterIdentification))
        drainExtraMessage();

    return reply;
}

void MidiTargetDevice::readIdentification (kvt::KestrelRxSysexMsg& reply)
{
    const auto deviceId = reply.readByte();
    normalHeader.deviceId = deviceId;
    updateHeader.deviceId = deviceId;

    reply.readByte();
    reply.readByte();
    waitingForUpdate = reply.readByte() != 0;

    if (reply.getDataSize() > identificationPayloadWithoutTexts)
    {
        reply.readByte();
        reply.readString();
        deviceName = reply.readString().trim();
    }
}

void MidiTargetDevice::drainExtraMessage()
{
    if (!waitForReply (DeviceProtocol::extraMessageTimeoutMs))
        throw CommHostException (CommHostErrorKind::NoResponse);

    discardPendingReply();
}

void MidiTargetDevice::readVersion()
{
    kvt::KestrelTxSysexMsg request (getCurrentHeader(), DeviceProtocol::readVersionCommand);
    request.finish();

    const auto reply = exchange (request, DeviceProtocol::versionReply, DeviceProtocol::readVersionTimeoutMs);
    if (reply->getDataSize() < versionPayload)
        throw CommHostException (CommHostErrorKind::UnexpectedMessage);

    const auto b0 = reply->readByte();
    const auto b1 = reply->readByte();
    const auto version = FirmwareVersion::fromVersionReply (b0, b1);

    versionMajor = version.major;
    versionMinor = version.minor;
    firmwareVersion = version.text;
}
