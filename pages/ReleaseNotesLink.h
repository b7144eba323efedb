#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The "View release notes" link: opens its URL in the system's web browser.
//
// The URL is kept as text and handed to the browser as text. Re-pointing
// JUCE's own URL member would copy-assign a juce::URL, whose empty POST data
// is copied with memcpy from a null pointer: undefined behaviour that the
// UBSan builds stop on.
class ReleaseNotesLink : public juce::HyperlinkButton
{
public:
    ReleaseNotesLink();

    // Points the link, and its tooltip, at url; may be empty.
    void setNotesUrl (const juce::String& url);

    // The URL a click opens.
    const juce::String& getNotesUrl() const noexcept { return notesUrl; }

    // Whether a click opens the URL: only a plain http or https address is
    // opened (see WebBrowser::canOpen), so the link is worth showing only then.
    bool opensNotes() const;

protected:
    // Opens the URL in the browser when opensNotes().
    void clicked() override;

private:
    juce::String notesUrl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReleaseNotesLink)
};
