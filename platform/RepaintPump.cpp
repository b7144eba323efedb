/*
 * Paints every window's pending regions at once from a 60 Hz timer, which runs from construction
 * until destruction.
 */
#include "platform/RepaintPump.h"

namespace
{
constexpr int framesPerSecond = 60;
}

RepaintPump::RepaintPump()
{
    startTimerHz (framesPerSecond);
}

RepaintPump::~RepaintPump()
{
    stopTimer();
}

void RepaintPump::timerCallback()
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();
}
