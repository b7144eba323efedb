/*
 * Resolves and vets each redirect. schemeOf and originOf split an address by plain text search.
 * resolve turns a Location header into an absolute address against the address that sent it.
 * findRefusal rejects schemes other than http and https, and any step from https down to http.
 */
#include "catalogue/RedirectPolicy.h"

namespace
{
juce::String schemeOf (const juce::String& address)
{
    return address.contains ("://") ? address.upToFirstOccurrenceOf ("://", false, false).toLowerCase()
                                    : juce::String();
}

// "https://host:port" of an absolute address.
juce::String originOf (const juce::String& address)
{
    const auto afterScheme = address.fromFirstOccurrenceOf ("://", false, false);
    const auto authority = afterScheme.upToFirstOccurrenceOf ("/", false, false)
                               .upToFirstOccurrenceOf ("?", false, false)
                               .upToFirstOccurrenceOf ("#", false, false);
    return address.upToFirstOccurrenceOf ("://", true, false) + authority;
}
} // namespace

namespace RedirectPolicy
{
bool isRedirectStatus (int statusCode)
{
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 ||
           statusCode == 308;
}

juce::String resolve (const juce::String& from, const juce::String& location)
{
    const auto trimmed = location.trim();

    if (schemeOf (trimmed).isNotEmpty())
        return trimmed;

    if (trimmed.startsWith ("//"))
        return from.upToFirstOccurrenceOf ("://", false, false) + ":" + trimmed;

    if (trimmed.startsWith ("/"))
        return originOf (from) + trimmed;

    const auto origin = originOf (from);
    const auto path = from.substring (origin.length())
                          .upToFirstOccurrenceOf ("?", false, false)
                          .upToFirstOccurrenceOf ("#", false, false);
    return origin + path.upToLastOccurrenceOf ("/", true, false) + (path.contains ("/") ? "" : "/") + trimmed;
}

juce::String findRefusal (const juce::String& from, const juce::String& to)
{
    const auto target = schemeOf (to);

    if (target != "http" && target != "https")
        return "The address " + from + " redirected the download to " + to +
               ", which is not a web address: the download was refused.";

    // Reached only for http or https targets, so this refuses only a step down from https.
    if (schemeOf (from) == "https" && target != "https")
        return "The secure address " + from + " redirected the download to " + to +
               ", which is not secure: the download was refused.";

    return {};
}
} // namespace RedirectPolicy
