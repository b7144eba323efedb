/*
 * POSIX passes main's argv bytes unchanged, so fromArgv decodes them directly.
 */
#include "platform/CommandLineArguments.h"

juce::StringArray CommandLineArguments::ofProcess (int argc, const char* const* argv)
{
    return fromArgv (argc, argv);
}
