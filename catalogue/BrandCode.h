#pragma once

// The brand of a catalogue product, taken from the Brand element's Name.
// Unknown has no manufacturer identification on the wire.
enum class BrandCode : int
{
    Unknown = 0,
    Quenby = 1,
    Strella = 2
};
