#pragma once

#include "device/IMidiMessage.h"

namespace kvt
{

// A System Exclusive message, which is usable only once its end has been seen
// (incoming) or written (outgoing).
class ISysexMessage : public IMidiMessage
{
public:
    // True once the message has been closed with its 0xF7 end byte.
    virtual bool isComplete() const = 0;
};

} // namespace kvt
