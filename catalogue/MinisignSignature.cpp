/*
 * Reads a .minisig file as four lines and fills a MinisignSignature without checking it. The first
 * and third lines are checked by prefix. The second and fourth lines are decoded from base64 and
 * checked by length, and the second line also by algorithm. Each failure leaves a short reason in
 * error.
 */
#include "catalogue/MinisignSignature.h"

#include "catalogue/Base64Decoder.h"

#include <cstring>
#include <vector>

namespace
{
constexpr const char* untrustedCommentPrefix = "untrusted comment:";
constexpr const char* trustedCommentPrefix = "trusted comment: ";
// Algorithm (2), key ID (8) and Ed25519 signature (64): 74 bytes.
constexpr size_t signatureLineBytes = 2 + 8 + 64;

// The file's lines, without their line ends ("\n" or "\r\n").
std::vector<std::string> linesOf (const juce::MemoryBlock& file)
{
    std::vector<std::string> lines;
    std::string line;

    // Splits on "\n" only, and drops a "\r" only just before it, so "a\r\nb" gives "a" and "b".
    for (size_t i = 0; i < file.getSize(); ++i)
    {
        const auto character = static_cast<const char*> (file.getData())[i];

        if (character != '\n')
        {
            line += character;
            continue;
        }

        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        lines.push_back (line);
        line.clear();
    }

    // A last line without a line end is kept; a final "\n" adds no empty line.
    if (!line.empty())
        lines.push_back (line);

    return lines;
}

bool startsWith (const std::string& text, const char* prefix)
{
    // compare stops at the end of text, so a text shorter than the prefix does not match.
    return text.compare (0, std::strlen (prefix), prefix) == 0;
}
} // namespace

std::optional<MinisignSignature> MinisignSignature::parse (const juce::MemoryBlock& file, juce::String& error)
{
    const auto lines = linesOf (file);

    // Lines after the fourth are ignored.
    if (lines.size() < 4)
    {
        error = "it has fewer than four lines";
        return std::nullopt;
    }

    if (!startsWith (lines[0], untrustedCommentPrefix))
    {
        error = "its first line is not an untrusted comment";
        return std::nullopt;
    }

    if (!startsWith (lines[2], trustedCommentPrefix))
    {
        error = "its third line is not a trusted comment";
        return std::nullopt;
    }

    // Decoded as bytes: JUCE's text asserts on bytes that are not UTF-8.
    const auto signatureLine = Base64Decoder::decode (lines[1]);
    const auto globalLine = Base64Decoder::decode (lines[3]);

    if (!signatureLine || signatureLine->size() != signatureLineBytes)
    {
        error = "its second line is not a signature";
        return std::nullopt;
    }

    const auto algorithm = std::string (signatureLine->begin(), signatureLine->begin() + 2);

    // Only the two Ed25519 forms are accepted: prehashed "ED" and legacy "Ed".
    if (algorithm != "ED" && algorithm != "Ed")
    {
        error = "its signature is of an unknown kind";
        return std::nullopt;
    }

    MinisignSignature signature;

    // The global signature line is the raw 64 bytes, with no algorithm or key ID before them.
    if (!globalLine || globalLine->size() != signature.globalSignature.size())
    {
        error = "its fourth line is not a signature";
        return std::nullopt;
    }

    signature.prehashed = algorithm == "ED";
    std::memcpy (signature.keyId.data(), signatureLine->data() + 2, signature.keyId.size());
    std::memcpy (signature.signature.data(), signatureLine->data() + 2 + signature.keyId.size(),
                 signature.signature.size());
    // The prefix includes its space, so the stored comment starts after it; these bytes follow the
    // signature in what the global signature covers.
    signature.trustedComment = lines[2].substr (std::strlen (trustedCommentPrefix));
    std::memcpy (signature.globalSignature.data(), globalLine->data(), signature.globalSignature.size());
    return signature;
}
