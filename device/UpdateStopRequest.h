#pragma once

// Asked by the programming sequence before each block it writes, so that an
// update can be given up at a point where the device is left in its update
// mode, ready for the next attempt. Called on the programming thread.
class UpdateStopRequest
{
public:
    virtual bool isStopRequested() const = 0;

protected:
    ~UpdateStopRequest() = default;
};
