#include "pages/ReleaseNotesLink.h"

#include "pages/WebBrowser.h"

ReleaseNotesLink::ReleaseNotesLink()
{
    setButtonText ("View release notes");

    // JUCE's link paints no focus of its own; the look and feel's focus
    // outline shows it instead.
    setHasFocusOutline (true);
}

void ReleaseNotesLink::setNotesUrl (const juce::String& url)
{
    notesUrl = url;
    setTooltip (url);
}

bool ReleaseNotesLink::opensNotes() const
{
    return WebBrowser::canOpen (notesUrl);
}

void ReleaseNotesLink::clicked()
{
    // The URL comes from the targets file: JUCE's own launcher would pass it
    // through a shell, or run it when it names an executable file.
    WebBrowser::open (notesUrl);
}
