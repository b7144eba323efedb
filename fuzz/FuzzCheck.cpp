#include "fuzz/FuzzCheck.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr const char* assertionPrefix = "JUCE Assertion failure in ";

// Assertions JUCE raises on input it then handles well: its XML reader takes
// tag and attribute names that the element class calls invalid (such as
// "-Family") and keeps them; no such name matches one the catalogue expects.
const char* const toleratedAssertions[] = {"juce_XmlElement.cpp:72", "juce_XmlElement.cpp:103"};

bool isTolerated (const juce::String& site)
{
    for (const auto* tolerated : toleratedAssertions)
        if (site == tolerated)
            return true;

    return false;
}

// JUCE hands logged assertions to the current logger; anything else it logs
// is passed on to the standard error stream.
class AssertionStoppingLogger : public juce::Logger
{
protected:
    void logMessage (const juce::String& message) override
    {
        if (!message.startsWith (assertionPrefix))
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            return;
        }

        if (isTolerated (message.fromFirstOccurrenceOf (assertionPrefix, false, false)))
            return;

        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        std::abort();
    }
};
} // namespace

void fuzzCheck (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "Fuzz invariant broken: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Lives as long as the process: the logger may be asked to log during exit.
    static auto* logger = new AssertionStoppingLogger();
    juce::Logger::setCurrentLogger (logger);
    return 0;
}
