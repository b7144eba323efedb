/*
 * Decodes version replies into a major, a minor and display text, and orders version texts by
 * scanning each into a whole-number major and minor. compare reads both texts with scanVersion,
 * which tries decimal "major.minor" first and, when only one number is found, reads the text again
 * with a hexadecimal major and no dot before the minor. VersionScanner walks a std::string copy
 * one character at a time and saturates numbers at the int32 limits.
 */
#include "device/FirmwareVersion.h"

#include <limits>
#include <optional>

namespace
{
// Reads numbers the way the C library's scanf conversions do, but saturating
// instead of overflowing, since version texts come from files and devices.
class VersionScanner
{
public:
    explicit VersionScanner (const juce::String& text)
        : chars (text.toStdString())
    {
    }

    std::optional<int> readInteger (int base)
    {
        skipWhitespace();
        const auto negative = readSign();

        // The 0x prefix is taken only when a hex digit follows it, so "0x" alone reads as 0 and
        // leaves the "x" unread.
        if (base == 16 && peek() == '0' && (peek (1) == 'x' || peek (1) == 'X') &&
            digitValue (peek (2), 16) >= 0)
            position += 2;

        if (digitValue (peek(), base) < 0)
            return std::nullopt;

        int64_t value = 0;
        // Capping at INT32_MAX + 1 stops overflow and lets a negative text reach INT32_MIN
        // exactly: "-2147483648" gives INT32_MIN, while "99999999999" is clamped to INT32_MAX.
        for (int digit; (digit = digitValue (peek(), base)) >= 0; ++position)
            value =
                std::min<int64_t> (value * base + digit, std::numeric_limits<int32_t>::max() + int64_t{1});

        value = negative ? -value : value;
        return (int)juce::jlimit<int64_t> (std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max(), value);
    }

    bool readLiteral (char c)
    {
        if (peek() != c)
            return false;
        ++position;
        return true;
    }

private:
    char peek (size_t offset = 0) const
    {
        // Reading past the end gives '\0', which is no digit, sign or space, so every loop stops
        // there.
        return position + offset < chars.size() ? chars[position + offset] : '\0';
    }

    void skipWhitespace()
    {
        // Space plus '\t' to '\r', the same set that isspace accepts in the C locale.
        while (peek() == ' ' || (peek() >= '\t' && peek() <= '\r'))
            ++position;
    }

    bool readSign()
    {
        if (peek() == '+' || peek() == '-')
            return chars[position++] == '-';
        return false;
    }

    static int digitValue (char c, int base)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (base == 16 && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::string chars;
    size_t position = 0;
};

struct ScannedVersion
{
    // How many numbers were read, 0 to 2, like a scanf return value.
    int count = 0;
    int major = 0;
    int minor = 0;
};

ScannedVersion scanWith (const juce::String& text, int majorBase, bool dotBetween)
{
    ScannedVersion result;
    VersionScanner scanner (text);

    if (const auto major = scanner.readInteger (majorBase))
    {
        result.count = 1;
        result.major = *major;

        if (!dotBetween || scanner.readLiteral ('.'))
            if (const auto minor = scanner.readInteger (10))
            {
                result.count = 2;
                result.minor = *minor;
            }
    }

    return result;
}

// "major.minor"; a lone leading number is read again as the hexadecimal
// major directly followed by a decimal minor, the form of majors above 9.
ScannedVersion scanVersion (const juce::String& text)
{
    const auto dotted = scanWith (text, 10, true);
    // A count of 1 covers "25", "1." and "1.x". For "25" the hex read takes both digits, so the
    // major is 0x25 = 37 and the minor stays 0.
    return dotted.count == 1 ? scanWith (text, 16, false) : dotted;
}

int compareNumbers (int a, int b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}
} // namespace

FirmwareVersion FirmwareVersion::fromVersionReply (uint8_t b0, uint8_t b1)
{
    FirmwareVersion version;

    if (b0 != 0)
    {
        version.major = b0;
        // The minor is two BCD digits: b0 = 2, b1 = 0x15 gives 2 and 15.
        version.minor = (uint8_t)((b1 >> 4) * 10 + (b1 & 0x0F));
    }
    else
    {
        // b0 = 0, b1 = 0x13 gives major 1 and minor 30.
        version.major = (uint8_t)(b1 >> 4);
        version.minor = (uint8_t)((b1 & 0x0F) * 10);
    }

    if (version.major > 9)
    {
        // Major 10, minor 5 gives "A5".
        version.text = juce::String::formatted ("%X%d", (int)version.major, (int)version.minor);
    }
    else
    {
        // One decimal when the minor ends in 0: minor 30 gives "1.3", minor 15 gives "2.15".
        const auto decimals = version.minor % 10 != 0 ? 2 : 1;
        const auto value = (float)version.major + (float)version.minor / 100.0f;
        version.text = juce::String::formatted ("%.*f", decimals, (double)value);
    }

    return version;
}

int FirmwareVersion::compare (const juce::String& a, const juce::String& b)
{
    const auto versionA = scanVersion (a);
    const auto versionB = scanVersion (b);

    // Only emptiness orders an unreadable text; two empty texts compare equal.
    if (versionA.count == 0 || versionB.count == 0)
    {
        if (a.isEmpty() != b.isEmpty())
            return a.isEmpty() ? -1 : 1;
        return 0;
    }

    if (const auto majors = compareNumbers (versionA.major, versionB.major))
        return majors;

    return compareNumbers (versionA.minor, versionB.minor);
}
