#pragma once

// Receives the fraction of work done, 0 to 1, or any value outside that range
// (by convention -1) for work whose amount is not known. Called on worker
// threads. Never owned or deleted through this type.
class ProgressReporter
{
public:
    virtual void setProgress (double value) = 0;

protected:
    ~ProgressReporter() = default;
};
