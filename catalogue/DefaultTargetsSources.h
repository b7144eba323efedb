#pragma once

#include <juce_core/juce_core.h>

// Where every front end looks for the targets file unless told otherwise:
// UpdateTargets.xml beside the executable, so a copy on disk overrides the
// server, then targetsUrl with a time stamp that no cache on the way can have
// seen before (see NoCacheUrl).
juce::StringArray buildDefaultTargetsSources (const juce::String& targetsUrl, juce::Time now);
