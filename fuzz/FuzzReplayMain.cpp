// Runs a fuzz target once on each input file, without libFuzzer: the corpus
// replay that every build registers as a test.
// Usage: fuzz_<name>_replay (file | folder)...   A folder stands for its files.

#include "fuzz/FuzzCheck.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <memory>

namespace
{
juce::Array<juce::File> inputFilesIn (const juce::File& fileOrFolder)
{
    if (!fileOrFolder.isDirectory())
        return {fileOrFolder};

    auto files = fileOrFolder.findChildFiles (juce::File::findFiles, false, "*");
    files.sort();
    return files;
}

// The input goes into an allocation of exactly its size, as libFuzzer hands
// it over, so that a sanitizer build sees any read past its end.
void replay (const juce::File& file)
{
    juce::MemoryBlock contents;

    if (!file.loadFileAsData (contents))
    {
        std::fprintf (stderr, "Cannot read %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }

    const auto size = contents.getSize();
    std::unique_ptr<uint8_t[]> input (new uint8_t[size > 0 ? size : 1]);
    contents.copyTo (input.get(), 0, size);

    std::printf ("%s (%zu bytes)\n", file.getFileName().toRawUTF8(), size);
    std::fflush (stdout);
    LLVMFuzzerTestOneInput (input.get(), size);
}
} // namespace

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);

    int replayed = 0;

    for (int i = 1; i < argc; ++i)
    {
        for (const auto& file :
             inputFilesIn (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i])))
        {
            if (file.getFileName().startsWithChar ('.'))
                continue;

            replay (file);
            ++replayed;
        }
    }

    // An empty or missing corpus would make the test pass without testing anything.
    if (replayed == 0)
    {
        std::fprintf (stderr, "No input files given\n");
        return 1;
    }

    std::printf ("%d inputs replayed\n", replayed);
    return 0;
}
