/*
 * Parses JUCE's "<client>-<port>" text into two numbers. It accepts only one to three digits on
 * each side of the first dash.
 */
#include "device/AlsaPortIdentifier.h"

std::optional<AlsaPortIdentifier> AlsaPortIdentifier::parse (const juce::String& identifier)
{
    const auto clientText = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto portText = identifier.fromFirstOccurrenceOf ("-", false, false);

    // Without a dash the port text is empty, so "20" is refused. "12-3-4" fails too, because its
    // port text holds a dash.
    if (!clientText.containsOnly ("0123456789") || !portText.containsOnly ("0123456789") ||
        clientText.isEmpty() || portText.isEmpty() || clientText.length() > 3 || portText.length() > 3)
        return std::nullopt;

    const AlsaPortIdentifier parsed{clientText.getIntValue(), portText.getIntValue()};

    // Three digits still reach 999, so "300-0" passes the digit test and is refused here.
    if (parsed.client > 255 || parsed.port > 255)
        return std::nullopt;

    return parsed;
}
