#pragma once

#include <juce_core/juce_core.h>

// Whether a local file may be read as a targets file or a firmware image.
// Only regular files qualify: a FIFO or a terminal would block a read that
// neither Cancel nor quit can end, and a device such as /dev/zero never ends.
namespace LocalFileCheck
{
// Empty when file is a regular file (after links are followed) that opens
// for reading; otherwise why not, in words that follow "cannot read ...: ".
juce::String findProblem (const juce::File& file);
} // namespace LocalFileCheck
