/*
 * Returns the two sources in order: UpdateTargets.xml beside the running executable, then
 * targetsUrl time-stamped with now.
 */
#include "catalogue/DefaultTargetsSources.h"

#include "catalogue/NoCacheUrl.h"

juce::StringArray buildDefaultTargetsSources (const juce::String& targetsUrl, juce::Time now)
{
    const auto localFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getSiblingFile ("UpdateTargets.xml");

    return {localFile.getFullPathName(), NoCacheUrl::addTimeStamp (targetsUrl, now)};
}
