#include "pages/ReleaseNotesLink.h"

ReleaseNotesLink::ReleaseNotesLink()
{
    setButtonText ("View release notes");
}

void ReleaseNotesLink::setNotesUrl (const juce::String& url)
{
    notesUrl = url;
    setTooltip (url);
}

void ReleaseNotesLink::clicked()
{
    const juce::URL url (notesUrl);

    if (url.isWellFormed())
        url.launchInDefaultBrowser();
}
