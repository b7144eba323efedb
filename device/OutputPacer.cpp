/*
 * Paces output like a token bucket: allowanceAt refills the allowance by elapsed time at the rate,
 * up to the burst, and sent subtracts the bytes sent, possibly taking it below zero.
 */
#include "device/OutputPacer.h"

#include <algorithm>

OutputPacer::OutputPacer (size_t burstBytes, double bytesPerSecond)
    : burst ((double)burstBytes)
    , bytesPerMs (bytesPerSecond / 1000.0)
    , allowance ((double)burstBytes)
{
}

double OutputPacer::allowanceAt (double nowMs) const
{
    if (!started)
        return burst;

    return std::min (burst, allowance + std::max (0.0, nowMs - lastUpdateMs) * bytesPerMs);
}

double OutputPacer::waitBeforeSendingMs (size_t bytes, double nowMs) const
{
    const auto needed = std::min ((double)bytes, burst);
    const auto missing = needed - allowanceAt (nowMs);
    // For example, at 3.125 bytes/ms with 1000 bytes allowed, a 2000-byte send is 1000 short and
    // waits 320 ms.
    return missing > 0.0 ? missing / bytesPerMs : 0.0;
}

void OutputPacer::restoreFullAllowance()
{
    started = false;
    allowance = burst;
}

void OutputPacer::sent (size_t bytes, double nowMs)
{
    allowance = allowanceAt (nowMs) - (double)bytes;
    lastUpdateMs = nowMs;
    started = true;
}
