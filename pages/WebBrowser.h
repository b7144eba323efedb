#pragma once

#include <juce_core/juce_core.h>

// Opens web pages whose addresses come from outside the program (the targets
// file) in the user's browser. Such text must never reach a shell nor name a
// program to run, whatever it holds.
namespace WebBrowser
{
// True for an absolute http: or https: URL (the scheme in any letter case)
// with a non-empty host and no user information, made only of the characters
// RFC 3986 lets a URL hold unescaped, every '%' starting a two-digit escape.
//
// Anything outside printable ASCII is refused as well. An address in a
// catalogue can always be written in ASCII (an escaped path, a punycode host),
// and refusing the rest keeps out look-alike host names and direction marks
// that make the tooltip read otherwise than where the link leads.
bool canOpen (const juce::String& text);

// Hands text to the system's browser (BrowserLauncher) and returns without
// waiting for it; false when canOpen (text) is false or the browser could not
// be started.
bool open (const juce::String& text);
} // namespace WebBrowser
