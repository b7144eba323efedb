#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /* The floor for one request/reply exchange over a WinMM MIDI port pair: the
     * least a program can do with WinMM alone. Sends `request` as one SysEx
     * message (midiOutLongMsg) to output `outputId` and waits for a whole SysEx
     * reply (to its F7) on input `inputId`, with buffers lent to the driver and an
     * event to wait on, `count` times. Returns the mean time per exchange in
     * microseconds, or a negative number when a port cannot be opened or a reply
     * does not come within 2 s. */
    double winmm_exchange_floor_us (unsigned int inputId, unsigned int outputId, const unsigned char* request,
                                    size_t size, int count);

#ifdef __cplusplus
}
#endif
