#pragma once

#include <exception>

namespace kvt
{

// Base of the failures of MIDI-level processing, as opposed to failures of a
// command exchange with a device (CommException).
class MidiException : public std::exception
{
};

} // namespace kvt
