#pragma once

#include <juce_core/juce_core.h>

// Hands a web address to the user's browser: the platform's way of opening a
// URL, started with the address as its only argument and never through a
// shell. The caller decides which addresses may be opened.
class BrowserLauncher
{
public:
    // Starts opening address and returns without waiting for the browser;
    // false when the platform's launcher could not be started.
    static bool open (const juce::String& address);
};
