#pragma once

#include <juce_core/juce_core.h>

// Which redirects a download follows, decided hop by hop by the downloader
// rather than by the web stream: left to itself, the stream would follow a
// redirect from https to plain http, and a catalogue or firmware image asked
// for over a secure connection would come over one that anybody on the way
// can read and change.
namespace RedirectPolicy
{
// The most redirects one download follows.
constexpr int maximumRedirects = 5;

// True for the statuses that carry a redirect in their Location header.
bool isRedirectStatus (int statusCode);

// The address location (a Location header) points to, resolved against from,
// the address that sent it: absolute ("https://host/x"), without a scheme
// ("//host/x"), from the host's root ("/x") or beside from's path ("x").
juce::String resolve (const juce::String& from, const juce::String& location);

// Why a redirect from one address to another is not followed, or empty when
// it may be: an https address leads only to https, and nothing leads to
// anything but http or https (a file, say).
juce::String findRefusal (const juce::String& from, const juce::String& to);
} // namespace RedirectPolicy
