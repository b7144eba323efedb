/*
 * Builds a query that changes with the local time. formatTimeStamp writes the time as text,
 * escapeForUrl escapes it byte by byte, and addTimeStamp joins the result onto the URL after
 * "?nocache=".
 */
#include "catalogue/NoCacheUrl.h"

juce::String NoCacheUrl::formatTimeStamp (juce::Time when)
{
    static const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int hours = when.getHours();
    // On the 12-hour clock, hour 0 shows as 12 am, hour 12 as 12 pm and hour 13 as 1 pm.
    const int clockHour = hours % 12 == 0 ? 12 : hours % 12;

    // The texts are joined rather than passed to "%s", which the wide printf
    // JUCE uses on Windows reads as a wide string.
    return juce::String (when.getDayOfMonth()) + " " + monthNames[when.getMonth()] + " " +
           juce::String (when.getYear()) + " " +
           juce::String::formatted ("%d:%02d:%02d", clockHour, when.getMinutes(), when.getSeconds()) +
           (hours < 12 ? " am" : " pm");
}

juce::String NoCacheUrl::escapeForUrl (const juce::String& text)
{
    static const juce::String keptAsTheyAre ("_-$.*!'(),");
    juce::String escaped;

    // Works on UTF-8 bytes, so each byte of a non-ASCII character becomes its own %XX.
    for (const char* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = (unsigned char)*p;

        // A space becomes "+", as in query strings.
        if (byte == ' ')
            escaped << '+';
        else if (byte < 0x80 && (juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar)byte) ||
                                 keptAsTheyAre.containsChar ((juce::juce_wchar)byte)))
            escaped << (char)byte;
        else
            escaped << '%' << juce::String::toHexString ((int)byte).paddedLeft ('0', 2);
    }

    return escaped;
}

juce::String NoCacheUrl::addTimeStamp (const juce::String& url, juce::Time when)
{
    return url + "?nocache=" + escapeForUrl (formatTimeStamp (when));
}
