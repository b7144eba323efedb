/*
 * Keeps both cable lists under one mutex and shares each cable by shared_ptr. An open port holds
 * its cable, and a removed cable moves to a removed list, so references to it stay valid.
 * openInput and openOutput claim a cable under the lock, so two ports cannot open the same cable
 * at once. The destructor unplugs every cable outside the lock and stops each sink's thread.
 */
#include "emulator/VirtualMidiPorts.h"

#include "emulator/VirtualMidiInputPort.h"
#include "emulator/VirtualMidiOutputPort.h"

#include <algorithm>

namespace
{
template <typename Cable> juce::StringArray namesOf (const std::vector<std::shared_ptr<Cable>>& cables)
{
    juce::StringArray names;

    for (const auto& cable : cables)
        names.add (cable->getName());

    return names;
}

// Takes only the first match, so with duplicate names a second call removes the next one; erase
// keeps the order of the rest, which is why later cables move up one index.
template <typename Cable>
std::shared_ptr<Cable> takeFirstNamed (std::vector<std::shared_ptr<Cable>>& cables, const juce::String& name)
{
    const auto found = std::find_if (cables.begin(), cables.end(),
                                     [&name] (const auto& cable) { return cable->getName() == name; });

    if (found == cables.end())
        return nullptr;

    auto cable = *found;
    cables.erase (found);
    return cable;
}

// Counts both lists because a host port may still be open on a cable that was already removed.
template <typename Cable>
int countOpen (const std::vector<std::shared_ptr<Cable>>& present,
               const std::vector<std::shared_ptr<Cable>>& removed)
{
    const auto isOpen = [] (const auto& cable) { return cable->isOpenByHost(); };
    return (int)(std::count_if (present.begin(), present.end(), isOpen) +
                 std::count_if (removed.begin(), removed.end(), isOpen));
}
} // namespace

VirtualMidiPorts::VirtualMidiPorts()
    : pending (std::make_shared<PendingDeliveries>())
{
}

VirtualMidiPorts::~VirtualMidiPorts()
{
    std::vector<std::shared_ptr<VirtualMidiSource>> allInputs;
    std::vector<std::shared_ptr<VirtualMidiSink>> allOutputs;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // The cables are collected under the lock so that they can be unplugged afterwards without
        // holding it.
        allInputs = std::move (inputs);
        allInputs.insert (allInputs.end(), removedInputs.begin(), removedInputs.end());
        allOutputs = std::move (outputs);
        allOutputs.insert (allOutputs.end(), removedOutputs.begin(), removedOutputs.end());
    }

    // Sources are only disconnected: a source has no thread of its own, and each host input stops
    // its own queue when it is destroyed.
    for (const auto& source : allInputs)
        source->disconnect();

    // Outside the lock: a listener still running may add or remove cables.
    for (const auto& sink : allOutputs)
    {
        sink->disconnect();
        // disconnect drops what is queued first, so shutDown waits only for a listener call that
        // is already running.
        sink->shutDown();
    }
}

VirtualMidiSource& VirtualMidiPorts::addInput (const juce::String& name)
{
    // Built with new because the constructor is private and reachable only through the friendship;
    // std::make_shared could not call it.
    std::shared_ptr<VirtualMidiSource> source (new VirtualMidiSource (name));

    const std::lock_guard<std::mutex> guard (lock);
    inputs.push_back (source);
    // Stays valid after removal, because removeInput moves the cable to removedInputs instead of
    // dropping it.
    return *source;
}

VirtualMidiSink& VirtualMidiPorts::addOutput (const juce::String& name)
{
    std::shared_ptr<VirtualMidiSink> sink (new VirtualMidiSink (name, pending));

    const std::lock_guard<std::mutex> guard (lock);
    outputs.push_back (sink);
    return *sink;
}

bool VirtualMidiPorts::removeInput (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto source = takeFirstNamed (inputs, name);

    if (source == nullptr)
        return false;

    // Disconnecting drops what is queued for the host and makes any later claim on this cable
    // fail.
    source->disconnect();
    removedInputs.push_back (source);
    return true;
}

bool VirtualMidiPorts::removeOutput (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto sink = takeFirstNamed (outputs, name);

    if (sink == nullptr)
        return false;

    sink->disconnect();
    removedOutputs.push_back (sink);
    return true;
}

int VirtualMidiPorts::getNumOpenInputs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return countOpen (inputs, removedInputs);
}

int VirtualMidiPorts::getNumOpenOutputs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return countOpen (outputs, removedOutputs);
}

// Waits on the counter shared by every sink and every host input created here.
bool VirtualMidiPorts::waitUntilIdle (int timeoutMs)
{
    return pending->waitUntilNone (timeoutMs);
}

juce::StringArray VirtualMidiPorts::getInputNames()
{
    const std::lock_guard<std::mutex> guard (lock);
    return namesOf (inputs);
}

juce::StringArray VirtualMidiPorts::getOutputNames()
{
    const std::lock_guard<std::mutex> guard (lock);
    return namesOf (outputs);
}

std::unique_ptr<MidiInputPort> VirtualMidiPorts::openInput (int index, juce::MidiInputCallback& callback)
{
    const std::lock_guard<std::mutex> guard (lock);

    // With two inputs, an index of -1 or 2 fails the range check. A cable that is already open
    // fails the claim until its port is destroyed.
    if (!juce::isPositiveAndBelow (index, inputs.size()) || !inputs[(size_t)index]->claimForHost())
        return nullptr;

    return std::make_unique<VirtualMidiInputPort> (inputs[(size_t)index], callback, pending);
}

std::unique_ptr<MidiOutputPort> VirtualMidiPorts::openOutput (int index)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (!juce::isPositiveAndBelow (index, outputs.size()) || !outputs[(size_t)index]->claimForHost())
        return nullptr;

    return std::make_unique<VirtualMidiOutputPort> (outputs[(size_t)index]);
}
