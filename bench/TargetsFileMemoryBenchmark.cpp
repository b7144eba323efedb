#include "bench/ProcessMemory.h"
#include "catalogue/TargetsInfoParser.h"
#include "catalogue/XmlParseException.h"
#include "catalogue/XmlReaderGuard.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace
{

constexpr size_t textSize = 32 * 1024 * 1024;
constexpr double bytesPerMiB = 1024.0 * 1024.0;

// `head`, then `unit` repeated until the text holds textSize bytes, then `tail`.
juce::String makeText (const std::string& head, const std::string& unit, const std::string& tail)
{
    std::string text = head;
    text.reserve (textSize);

    while (text.size() + unit.size() + tail.size() <= textSize)
        text += unit;

    text += tail;
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}

// Entity declarations, then a body that uses them throughout: the guard
// refuses it for the declarations.
juce::String entityDeclarationsWithLargeBody()
{
    return makeText ("<!DOCTYPE Config [<!ENTITY a \"xxxxxxxxxx\">]>\n<Config>", "&a;", "</Config>");
}

// Entity declarations in a DTD that never ends: the reader gives up on it, so
// the guard walks the whole text and lets it through.
juce::String unendedDeclarations()
{
    return makeText ("<!DOCTYPE Config [<!ENTITY a \"b\">", "<a>", "");
}

// Tags without names and '&' without ';': the guard gives up following the
// reader at once and searches the rest for what it cannot be trusted with.
juce::String markupAndAmpersands()
{
    return makeText ("<Config>\n", "<&", "");
}

// A well-formed catalogue of nothing but empty brands: the guard lets it
// through, and the reader builds one element for every eight bytes.
juce::String manyEmptyBrands()
{
    return makeText ("<Config>", "<Brand/>", "</Config>");
}

// The process's peak resident memory while `work` reads a text of 32 MiB,
// against the resident memory just before, which already holds the text. One
// reading per run, since the peak can only be reset, not read per iteration.
void measurePeakMemory (benchmark::State& state, const juce::String& text,
                        const std::function<void (const juce::String&)>& work)
{
    const auto textMiB = (double)text.getNumBytesAsUTF8() / bytesPerMiB;

    for (auto _ : state)
    {
        if (!ProcessMemory::resetPeak())
        {
            state.SkipWithError ("the peak resident size cannot be reset here");
            break;
        }

        const auto residentBefore = ProcessMemory::residentMiB();
        bool refused = false;

        try
        {
            work (text);
        }
        catch (const XmlParseException&)
        {
            refused = true;
        }

        const auto peak = ProcessMemory::peakMiB();

        state.counters["text_MiB"] = textMiB;
        state.counters["rss_before_MiB"] = residentBefore;
        state.counters["peak_MiB"] = peak;
        state.counters["growth_MiB"] = peak - residentBefore;
        state.counters["growth_to_text"] = (peak - residentBefore) / textMiB;
        state.counters["refused"] = refused ? 1.0 : 0.0;
    }

    state.SetBytesProcessed (state.iterations() * (int64_t)text.getNumBytesAsUTF8());
}

// XmlReaderGuard::check alone on a hostile text.
void guardPeakMemory (benchmark::State& state, juce::String (*makeHostileText)())
{
    measurePeakMemory (state, makeHostileText(),
                       [] (const juce::String& text) { XmlReaderGuard::check (text); });
}

// The whole reading of a text the guard lets through: the guard, JUCE's
// reader and the catalogue built from what it read.
void parsePeakMemory (benchmark::State& state, juce::String (*makeText)())
{
    measurePeakMemory (state, makeText(),
                       [] (const juce::String& text) { benchmark::DoNotOptimize (parseTargetsInfo (text)); });
}

} // namespace

BENCHMARK_CAPTURE (guardPeakMemory, entityDeclarationsWithLargeBody, entityDeclarationsWithLargeBody)
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (guardPeakMemory, unendedDeclarations, unendedDeclarations)
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (guardPeakMemory, markupAndAmpersands, markupAndAmpersands)
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (parsePeakMemory, manyEmptyBrands, manyEmptyBrands)
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
