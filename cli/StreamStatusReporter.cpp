/*
 * Writes each status text as one flushed line, with a mutex serialising callers from different
 * threads.
 */
#include "cli/StreamStatusReporter.h"

StreamStatusReporter::StreamStatusReporter (std::ostream& output)
    : stream (output)
{
}

void StreamStatusReporter::setStatus (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (lock);
    stream << text.toStdString() << std::endl;
}
