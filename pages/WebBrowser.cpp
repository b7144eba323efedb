#include "pages/WebBrowser.h"

#include "platform/BrowserLauncher.h"

#include <cstring>

namespace
{
bool isAsciiLetterOrDigit (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit (juce::juce_wchar c)
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

// RFC 3986's unreserved and reserved characters: '%' is allowed only as the
// start of an escape, and everything else (controls, space, '"', '<', '>',
// '\', '^', '`', '{', '|', '}', anything beyond ASCII) never appears unescaped.
bool mayAppearUnescaped (juce::juce_wchar c)
{
    // The range check first: strchr would see only the low byte of a wider character.
    return isAsciiLetterOrDigit (c) ||
           (c > 0 && c < 0x80 && std::strchr ("-._~:/?#[]@!$&'()*+,;=", (int)c) != nullptr);
}

bool consistsOfUrlCharacters (const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '%')
        {
            for (int digit = 0; digit < 2; ++digit)
            {
                // At the end of the text *p is the terminating zero, which is no hex digit.
                if (!isHexDigit (*p))
                    return false;

                ++p;
            }
        }
        else if (!mayAppearUnescaped (c))
        {
            return false;
        }
    }

    return true;
}

// Whether the authority (what follows "//" up to the path, query or fragment)
// is a host, with or without a port. User information ("name@") is refused:
// http(s) URLs are not to carry it, and in a link it mostly serves to make
// "https://trusted.example@elsewhere.example" look as if it led to the first.
bool authorityIsHost (const juce::String& afterSlashes)
{
    const auto end = afterSlashes.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? afterSlashes : afterSlashes.substring (0, end);

    if (authority.containsChar ('@'))
        return false;

    if (authority.startsWithChar ('['))
        return authority.indexOfChar (']') > 1;

    return authority.upToFirstOccurrenceOf (":", false, false).isNotEmpty();
}

} // namespace

namespace WebBrowser
{
bool canOpen (const juce::String& text)
{
    if (!consistsOfUrlCharacters (text))
        return false;

    for (const auto* scheme : {"http://", "https://"})
        if (text.startsWithIgnoreCase (scheme))
            return authorityIsHost (text.substring ((int)std::strlen (scheme)));

    return false;
}

bool open (const juce::String& text)
{
    if (!canOpen (text))
        return false;

    // Being an http(s) URL, the text cannot begin with '-' and pass for an
    // option of the launcher either.
    return BrowserLauncher::open (text);
}
} // namespace WebBrowser
