// Sends requests to a device through the program's own MIDI ports and prints
// every message that comes back, so that a test on the other side of the port
// can compare them byte for byte with what the device sent.
//
// Usage: winmm-reply-probe PORT REPLIES REQUEST...
//   PORT     the name of the input and output the device is on
//   REPLIES  how many messages to wait for (up to 20 s in all)
//   REQUEST  a message as hex bytes without spaces ("F07D...F7"); all of them
//            are sent one after the other before any reply is read
// Prints one line per message received, its bytes in hex separated by
// spaces, then "end". Exit status 0 when REPLIES messages came, 1 when fewer
// did, 2 on a usage error or a port that cannot be opened.

#include "device/JuceMidiPorts.h"

#include <juce_core/juce_core.h>

#include <iostream>
#include <mutex>
#include <vector>

namespace
{
class PrintingCallback : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        lines.add (juce::String::toHexString (message.getRawData(), message.getRawDataSize()).toUpperCase());
    }

    juce::StringArray getLines() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lines;
    }

private:
    mutable std::mutex lock;
    juce::StringArray lines;
};

int usage (const char* why)
{
    std::cerr << "winmm-reply-probe: " << why << "\nusage: winmm-reply-probe PORT REPLIES REQUEST..."
              << std::endl;
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 4)
        return usage ("too few arguments");

    const juce::String portName (argv[1]);
    const auto expectedReplies = juce::String (argv[2]).getIntValue();
    std::vector<juce::MemoryBlock> requests;

    for (int i = 3; i < argc; ++i)
    {
        juce::MemoryBlock request;
        request.loadFromHexString (argv[i]);

        if (request.isEmpty())
            return usage ("a request is not hex");

        requests.push_back (request);
    }

    JuceMidiPorts ports;
    PrintingCallback callback;
    auto input = ports.openInput (ports.getInputNames().indexOf (portName), callback);
    auto output = ports.openOutput (ports.getOutputNames().indexOf (portName));

    if (input == nullptr || output == nullptr)
        return usage ("the port cannot be opened");

    input->start();

    for (const auto& request : requests)
        output->sendMessageNow (juce::MidiMessage (request.getData(), (int)request.getSize()));

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while (callback.getLines().size() < expectedReplies && juce::Time::getMillisecondCounter() < deadline)
        input->receive (100);

    // Anything more that is on its way is printed too: a reply must not come twice.
    input->receive (500);
    input.reset();
    output.reset();

    const auto lines = callback.getLines();

    for (const auto& line : lines)
        std::cout << line << "\n";

    std::cout << "end" << std::endl;
    return lines.size() >= expectedReplies ? 0 : 1;
}
