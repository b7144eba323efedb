/*
 * Turns the emulator's command line into DeviceEmulatorOptions and back again. parse() builds a
 * table from option name to a pair of "takes a value" and a handler, checks each "--name[=value]"
 * argument against it, and rejects unknown, repeated or misshapen ones. It then checks that the
 * required options were given. The handlers write into the options or their EmulatedDeviceConfig
 * through the number, pair, fault and region helpers, each of which throws std::invalid_argument
 * through reject(). toArguments() spells the options in forms those helpers accept, and applyTo()
 * hands the device the settings that are not part of its config.
 */
#include "emulator/DeviceEmulatorOptions.h"
#include "device/DeviceProtocol.h"

#include <functional>
#include <map>
#include <stdexcept>

namespace
{
using Fault = EmulatedDevice::Fault;
using FaultKind = EmulatedDevice::FaultKind;
using EnterUpdateBehaviour = EmulatedDeviceConfig::EnterUpdateBehaviour;

// Builds the "argument: why" message that main() prints. The function is [[noreturn]], so callers
// need no return after calling it.
[[noreturn]] void reject (const juce::String& argument, const juce::String& why)
{
    throw std::invalid_argument ((argument + ": " + why).toStdString());
}

// A whole decimal number, or hexadecimal after 0x, no larger than `maximum`.
uint32_t parseNumber (const juce::String& text, uint32_t maximum, const juce::String& argument)
{
    // A case-insensitive "0x" selects hexadecimal. A leading sign or any other character fails the
    // containsOnly check below.
    const auto isHex = text.startsWithIgnoreCase ("0x");
    const auto digits = isHex ? text.substring (2) : text;
    const auto allowed = isHex ? "0123456789abcdefABCDEF" : "0123456789";

    // The digit limits keep the value inside 64 bits, so oversized numbers reach the maximum check
    // below instead of wrapping. For example, "4294967296" has 10 digits, parses, and is then
    // refused against 0xFFFFFFFF. A bare "0x" leaves no digits and is refused here.
    if (digits.isEmpty() || !digits.containsOnly (allowed) || digits.length() > (isHex ? 8 : 10))
        reject (argument, "'" + text + "' is not a number");

    const auto value = isHex ? (uint64_t)digits.getHexValue64() : (uint64_t)digits.getLargeIntValue();

    // For example, "0x1FF" against maximum 0xFF gives 511, which is larger than 255 and is
    // refused. The message states the limit in decimal.
    if (value > maximum)
        reject (argument, "'" + text + "' is larger than " + juce::String (maximum));

    return (uint32_t)value;
}

uint8_t parseByte (const juce::String& text, const juce::String& argument)
{
    // The 0xFF limit makes the narrowing cast lossless.
    return (uint8_t)parseNumber (text, 0xFF, argument);
}

// Exactly two numbers separated by `separator`.
std::pair<uint32_t, uint32_t> parsePair (const juce::String& text, const juce::String& separator,
                                         uint32_t maximum, const juce::String& argument)
{
    // The text is split only at the first separator. So "1:2:3" leaves "2:3" as the second number,
    // and parseNumber refuses it.
    if (!text.contains (separator))
        reject (argument, "'" + text + "' wants two numbers separated by " + separator);

    return {parseNumber (text.upToFirstOccurrenceOf (separator, false, false), maximum, argument),
            parseNumber (text.fromFirstOccurrenceOf (separator, false, false), maximum, argument)};
}

juce::String hex (uint32_t value)
{
    return "0x" + juce::String::toHexString ((juce::int64)value).toUpperCase();
}

const std::map<juce::String, FaultKind>& faultKinds()
{
    // These are the spellings --fault accepts and the ones nameOf() and faultToText() print. Being
    // a std::map, it is iterated in name order.
    static const std::map<juce::String, FaultKind> kinds{{"silence", FaultKind::Silence},
                                                         {"late", FaultKind::LateReply},
                                                         {"bad-checksum", FaultKind::BadChecksum},
                                                         {"wrong-command", FaultKind::WrongCommand},
                                                         {"error", FaultKind::ErrorReport},
                                                         {"missing-end", FaultKind::MissingEnd},
                                                         {"truncated-header", FaultKind::TruncatedHeader}};
    return kinds;
}

bool faultTakesValue (FaultKind kind)
{
    // The kinds whose text needs a third ":VALUE" field.
    return kind == FaultKind::LateReply || kind == FaultKind::WrongCommand || kind == FaultKind::ErrorReport;
}

std::pair<uint8_t, Fault> parseFault (const juce::String& text, const juce::String& argument)
{
    // "*TIMES" is split off at the last '*' first, so the rest can be split on ':'. For example,
    // "0x71:late:500*3" gives times 3 and leaves "0x71:late:500". Without a '*', times keeps the
    // value Fault starts with.
    auto faultText = text;
    Fault fault;

    if (faultText.contains ("*"))
    {
        fault.times =
            (int)parseNumber (faultText.fromLastOccurrenceOf ("*", false, false), 0x7FFFFFFF, argument);
        faultText = faultText.upToLastOccurrenceOf ("*", false, false);
    }

    const auto fields = juce::StringArray::fromTokens (faultText, ":", "");

    if (fields.size() < 2)
        reject (argument, "wants COMMAND:KIND[:VALUE][*TIMES]");

    const auto command = parseByte (fields[0], argument);
    const auto kind = faultKinds().find (fields[1]);

    if (kind == faultKinds().end())
        reject (argument, "unknown fault '" + fields[1] + "'");

    fault.kind = kind->second;

    // Kinds with a value need exactly three fields and the others exactly two. For example,
    // "0x20:late" is refused as wanting a value, and "0x20:silence:5" as taking none.
    if (fields.size() != (faultTakesValue (fault.kind) ? 3 : 2))
        reject (argument, "fault '" + fields[1] + (faultTakesValue (fault.kind) ? "' wants" : "' takes no") +
                              " a value");

    if (fields.size() == 3)
    {
        switch (fault.kind)
        {
        case FaultKind::LateReply:
            // A delay is capped at 3600000 ms, one hour.
            fault.delayMs = (int)parseNumber (fields[2], 3600000, argument);
            break;
        case FaultKind::WrongCommand:
            fault.replyCommand = parseByte (fields[2], argument);
            break;
        case FaultKind::ErrorReport:
            fault.errorCode = parseByte (fields[2], argument);
            break;
        // These kinds carry no value, and the field count check above already refused one.
        case FaultKind::Silence:
        case FaultKind::BadChecksum:
        case FaultKind::MissingEnd:
        case FaultKind::TruncatedHeader:
            break;
        }
    }

    return {command, fault};
}

juce::String faultToText (uint8_t command, const Fault& fault)
{
    // The command is written in hex and the delay and error code in decimal, all forms that
    // parseFault reads back.
    auto text = hex (command) + ":" + DeviceEmulatorOptions::nameOf (fault.kind);

    switch (fault.kind)
    {
    case FaultKind::LateReply:
        text << ":" << fault.delayMs;
        break;
    case FaultKind::WrongCommand:
        text << ":" << hex (fault.replyCommand);
        break;
    case FaultKind::ErrorReport:
        text << ":" << (int)fault.errorCode;
        break;
    case FaultKind::Silence:
    case FaultKind::BadChecksum:
    case FaultKind::MissingEnd:
    case FaultKind::TruncatedHeader:
        break;
    }

    // The count is omitted for a fault that repeats forever.
    if (fault.times != EmulatedDevice::forever)
        text << "*" << fault.times;

    return text;
}

std::vector<EmulatedFlash::Region> parseRegions (const juce::String& text, const juce::String& argument)
{
    std::vector<EmulatedFlash::Region> regions;

    // Each comma-separated item is "START+LENGTH", for example "0x0+0x1000,0x8000+0x200". Overlap
    // and count are not checked here; the EmulatedDevice constructor throws for more than 255
    // regions.
    for (const auto& region : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto [start, length] = parsePair (region, "+", 0xFFFFFFFF, argument);
        regions.push_back ({start, length});
    }

    return regions;
}

const std::map<juce::String, EnterUpdateBehaviour>& enterUpdateBehaviours()
{
    // The spellings --enter-update accepts before an optional ":CODE".
    static const std::map<juce::String, EnterUpdateBehaviour> behaviours{
        {"acknowledge", EnterUpdateBehaviour::Acknowledge},
        {"restart", EnterUpdateBehaviour::RestartSilently},
        {"refuse", EnterUpdateBehaviour::Refuse}};
    return behaviours;
}
} // namespace

juce::String DeviceEmulatorOptions::nameOf (EmulatedDevice::FaultKind kind)
{
    // A reverse lookup by linear scan. A kind missing from the table gives an empty name.
    for (const auto& [name, listedKind] : faultKinds())
        if (listedKind == kind)
            return name;

    return {};
}

DeviceEmulatorOptions DeviceEmulatorOptions::parse (const juce::StringArray& arguments)
{
    DeviceEmulatorOptions options;
    // The names already handled, used both to refuse repeats and to find missing required options.
    juce::StringArray seen;

    using Handler = std::function<void (const juce::String& value, const juce::String& argument)>;
    // Makes the handler for a valueless option: it only sets `target` to true. The handlers
    // capture parse's locals by reference, which stay alive until parse returns.
    const auto flag = [] (bool& target)
    { return Handler ([&target] (const juce::String&, const juce::String&) { target = true; }); };

    auto& config = options.config;
    const std::map<juce::String, std::pair<bool, Handler>> handlers{
        // name: (takes a value, handler)
        {"raw", {true, [&] (const auto& value, const auto&) { options.rawDevicePath = value; }}},
        {"brand",
         {true,
          [&] (const auto& value, const auto& argument)
          {
              if (value != "quenby" && value != "strella")
                  reject (argument, "the brand is quenby or strella");

              // strella selects the long manufacturer form, which EmulatedDevice sends as 0x00
              // followed by two ID bytes, and quenby selects the one-byte form.
              config.longManufacturerId = value == "strella";
              config.manufacturerId = config.longManufacturerId ? DeviceProtocol::strellaManufacturerId
                                                                : DeviceProtocol::quenbyManufacturerId;
          }}},
        {"family",
         {true, [&] (const auto& value, const auto& arg) { config.familyId = parseByte (value, arg); }}},
        {"product",
         {true, [&] (const auto& value, const auto& arg) { config.productId = parseByte (value, arg); }}},
        {"update-product",
         {true,
          [&] (const auto& value, const auto& arg) { config.updateProductId = parseByte (value, arg); }}},
        {"device-id",
         {true, [&] (const auto& value, const auto& arg) { config.deviceId = parseByte (value, arg); }}},
        {"name", {true, [&] (const auto& value, const auto&) { config.deviceName = value; }}},
        {"firmware-version",
         {true,
          [&] (const auto& value, const auto& arg)
          {
              const auto [high, low] = parsePair (value, ":", 0xFF, arg);
              config.versionHigh = (uint8_t)high;
              config.versionLow = (uint8_t)low;
          }}},
        {"starts-in-update-mode", {false, flag (config.startsInUpdateMode)}},
        {"enter-update",
         {true,
          [&] (const auto& value, const auto& arg)
          {
              // The behaviour name is the text before any ':'. For example, "refuse:0x10" selects
              // Refuse with error code 0x10.
              const auto behaviour =
                  enterUpdateBehaviours().find (value.upToFirstOccurrenceOf (":", false, false));

              if (behaviour == enterUpdateBehaviours().end())
                  reject (arg, "wants acknowledge, restart or refuse[:CODE]");

              config.enterUpdateBehaviour = behaviour->second;

              if (value.contains (":"))
              {
                  // A code after any behaviour other than refuse is an error rather than being
                  // ignored.
                  if (behaviour->second != EnterUpdateBehaviour::Refuse)
                      reject (arg, "only refuse takes an error code");

                  config.enterUpdateErrorCode =
                      parseByte (value.fromFirstOccurrenceOf (":", false, false), arg);
              }
          }}},
        {"block-size",
         {true, [&] (const auto& value, const auto& arg)
          { config.blockSize = (uint16_t)parseNumber (value, 0xFFFF, arg); }}},
        {"regions",
         {true,
          [&] (const auto& value, const auto& arg) { config.writableRegions = parseRegions (value, arg); }}},
        {"clip-writes", {false, flag (config.clipWritesAtRegionEnd)}},
        {"fault",
         {true,
          [&] (const auto& value, const auto& arg) { options.faults.push_back (parseFault (value, arg)); }}},
        {"silent", {false, flag (options.silent)}},
        {"realtime-noise",
         {true,
          [&] (const auto& value, const auto& arg)
          {
              // Each count is capped at 1000 noise bytes.
              const auto [before, after] = parsePair (value, ":", 1000, arg);
              options.realtimeNoiseBefore = (int)before;
              options.realtimeNoiseAfter = (int)after;
          }}},
        {"drain-rate",
         {true,
          [&] (const auto& value, const auto& arg)
          {
              options.drainBytesPerSecond = (int)parseNumber (value, 1000000, arg);

              // 0 is the field's "unthrottled" default, so it cannot be asked for explicitly;
              // leaving out the option gives it.
              if (options.drainBytesPerSecond == 0)
                  reject (arg, "must be at least 1");
          }}},
        {"flash-report", {true, [&] (const auto& value, const auto&) { options.flashReportPath = value; }}},
        {"command-log", {true, [&] (const auto& value, const auto&) { options.commandLogPath = value; }}},
    };

    for (const auto& argument : arguments)
    {
        if (!argument.startsWith ("--"))
            reject (argument, "not an option");

        // The name is the text between "--" and the first '='. The value is everything after that
        // '=', so "--name=a=b" sets the name "a=b".
        const auto name = argument.substring (2).upToFirstOccurrenceOf ("=", false, false);
        const auto handler = handlers.find (name);

        if (handler == handlers.end())
            reject (argument, "unknown option");

        const auto [takesValue, handle] = handler->second;

        // "--silent=1" and a bare "--raw" are refused, while "--raw=" passes with an empty value.
        if (takesValue != argument.contains ("="))
            reject (argument, takesValue ? "wants a value" : "takes no value");

        // --fault is the only repeatable option; each use appends to `faults` in order.
        if (name != "fault" && seen.contains (name))
            reject (argument, "given twice");

        seen.add (name);
        handle (argument.fromFirstOccurrenceOf ("=", false, false), argument);
    }

    // Required options are checked only after every argument, so their order on the command line
    // does not matter. The first missing one, in this list's order, is reported.
    for (const auto* required : {"raw", "brand", "family", "product", "update-product"})
        if (!seen.contains (required))
            reject ("--" + juce::String (required), "missing");

    return options;
}

// IDs and regions are written in hex and the block size in decimal. Flags, noise, drain rate and
// report paths are written only when set, so their defaults come back unchanged.
juce::StringArray DeviceEmulatorOptions::toArguments() const
{
    juce::StringArray arguments;
    arguments.add ("--raw=" + rawDevicePath);
    arguments.add (juce::String ("--brand=") + (config.longManufacturerId ? "strella" : "quenby"));
    arguments.add ("--family=" + hex (config.familyId));
    arguments.add ("--product=" + hex (config.productId));
    arguments.add ("--update-product=" + hex (config.updateProductId));
    arguments.add ("--device-id=" + hex (config.deviceId));
    arguments.add ("--name=" + config.deviceName);
    arguments.add ("--firmware-version=" + hex (config.versionHigh) + ":" + hex (config.versionLow));

    if (config.startsInUpdateMode)
        arguments.add ("--starts-in-update-mode");

    // The behaviour's name is found by scanning the same table parse uses. Only refuse gets its
    // error code, in decimal.
    for (const auto& [name, behaviour] : enterUpdateBehaviours())
        if (behaviour == config.enterUpdateBehaviour)
            arguments.add ("--enter-update=" + name +
                           (behaviour == EnterUpdateBehaviour::Refuse
                                ? ":" + juce::String (config.enterUpdateErrorCode)
                                : juce::String()));

    arguments.add ("--block-size=" + juce::String (config.blockSize));

    juce::StringArray regions;

    for (const auto& region : config.writableRegions)
        regions.add (hex (region.start) + "+" + hex (region.length));

    arguments.add ("--regions=" + regions.joinIntoString (","));

    if (config.clipWritesAtRegionEnd)
        arguments.add ("--clip-writes");

    // Faults are written in vector order, which parse rebuilds when it reads them back.
    for (const auto& [command, fault] : faults)
        arguments.add ("--fault=" + faultToText (command, fault));

    if (silent)
        arguments.add ("--silent");

    if (realtimeNoiseBefore > 0 || realtimeNoiseAfter > 0)
        arguments.add ("--realtime-noise=" + juce::String (realtimeNoiseBefore) + ":" +
                       juce::String (realtimeNoiseAfter));

    if (drainBytesPerSecond > 0)
        arguments.add ("--drain-rate=" + juce::String (drainBytesPerSecond));

    if (flashReportPath.isNotEmpty())
        arguments.add ("--flash-report=" + flashReportPath);

    if (commandLogPath.isNotEmpty())
        arguments.add ("--command-log=" + commandLogPath);

    return arguments;
}

// Faults are added in vector order, so each command's queue matches the order of --fault on the
// command line. EmulatedDevice::addFault drops any fault whose count is 0.
void DeviceEmulatorOptions::applyTo (EmulatedDevice& device) const
{
    for (const auto& [command, fault] : faults)
        device.addFault (command, fault);

    device.setSilent (silent);
    device.setRealtimeNoise (realtimeNoiseBefore, realtimeNoiseAfter);
}
