/*
 * Tests how RedirectPolicy resolves a Location header against the URL that sent it, and which
 * scheme changes findRefusal allows; an empty refusal means the redirect is followed.
 */
#include "catalogue/RedirectPolicy.h"

#include <gtest/gtest.h>

namespace
{
// Servers send every form of Location there is; a wrong resolution would
// fetch another file than the one the server meant, or leave its host.
TEST (RedirectPolicyTest, ResolvesEachFormOfLocationAgainstTheAddressThatSentIt)
{
    // A scheme in Location is kept as written, and // borrows the sender's scheme. A leading /
    // keeps the scheme, host and port, and a bare name replaces whatever follows the path's last
    // slash. The sender's query is dropped and its slashes never count as path. A sender with no
    // path gets one, and surrounding spaces are trimmed.
    const struct
    {
        const char* from;
        const char* location;
        const char* resolved;
    } cases[] = {
        {"https://a.example/dir/file?x=1", "http://b.example/other", "http://b.example/other"},
        {"https://a.example/dir/file", "HTTPS://b.example/other", "HTTPS://b.example/other"},
        {"https://a.example/dir/file", "//b.example/other", "https://b.example/other"},
        {"https://a.example:8443/dir/file", "/root/file", "https://a.example:8443/root/file"},
        {"https://a.example/dir/file?x=/y", "next.bin", "https://a.example/dir/next.bin"},
        {"https://a.example/dir/", "next.bin", "https://a.example/dir/next.bin"},
        {"https://a.example", "next.bin", "https://a.example/next.bin"},
        {"https://a.example?q=/z", "/root", "https://a.example/root"},
        {"https://a.example/dir/file", "  /padded  ", "https://a.example/padded"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (RedirectPolicy::resolve (c.from, c.location), c.resolved) << c.from << " + " << c.location;
}

TEST (RedirectPolicyTest, HttpsLeadsOnlyToHttpsAndNothingLeadsOutOfTheWeb)
{
    // Scheme comparison ignores case. https may not fall back to http, and any target outside http
    // or https is refused whatever the sender.
    const struct
    {
        const char* from;
        const char* to;
        bool followed;
    } cases[] = {
        {"https://a.example/f", "https://b.example/f", true},
        {"https://a.example/f", "HTTPS://b.example/f", true},
        {"http://a.example/f", "https://b.example/f", true},
        {"http://a.example/f", "http://b.example/f", true},
        {"https://a.example/f", "http://b.example/f", false},
        {"HTTPS://a.example/f", "http://b.example/f", false},
        {"http://a.example/f", "file:///etc/passwd", false},
        {"https://a.example/f", "ftp://b.example/f", false},
        {"http://a.example/f", "javascript:alert(1)", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (RedirectPolicy::findRefusal (c.from, c.to).isEmpty(), c.followed)
            << c.from << " -> " << c.to;
}
} // namespace
