/*
 * Times WinMM alone doing one SysEx request and its reply, over and over, to give the least time
 * such an exchange can take. The caller's request is sent with midiOutLongMsg, and four input
 * buffers stay lent to the driver throughout. An auto-reset event, set by the driver as each
 * buffer comes back, wakes the wait. The loop measures with the performance counter and returns
 * the mean per exchange in microseconds, or -1 when a port will not open, a send fails or a reply
 * is late. Every handle, header and buffer that was opened or prepared is released before
 * returning.
 */
#include "WinmmExchangeFloor.h"

#include <windows.h>

#include <mmsystem.h>

#define BUFFER_COUNT 4
#define BUFFER_BYTES 1024
#define REPLY_TIMEOUT_MS 2000

static double now_us (void)
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter (&counter);
    QueryPerformanceFrequency (&frequency);
    /* Ticks become microseconds: 3,000,000 ticks at a frequency of 10,000,000 per second give
       300,000 µs. */
    return (double)counter.QuadPart * 1e6 / (double)frequency.QuadPart;
}

/* Waits for the buffer that ends the reply; every buffer the driver returns
 * on the way is lent to it again. Returns 0, or -1 when nothing comes. */
static int wait_for_reply (HMIDIIN in, HANDLE event, MIDIHDR* headers)
{
    for (;;)
    {
        int i;

        for (i = 0; i < BUFFER_COUNT; ++i)
        {
            MIDIHDR* header = &headers[i];

            /* Only buffers the driver has handed back are looked at; the others are still filling. */
            if ((header->dwFlags & MHDR_DONE) == 0)
                continue;

            /* A reply is whole when the last byte it recorded is the SysEx end byte F7; a buffer
               that ends earlier holds only part of a longer reply. */
            int complete = header->dwBytesRecorded > 0 &&
                           (unsigned char)header->lpData[header->dwBytesRecorded - 1] == 0xF7;
            /* Each buffer is lent back before the check's result is used, so all four are with the
               driver again for the next exchange. */
            midiInAddBuffer (in, header, sizeof (MIDIHDR));

            if (complete)
                return 0;
        }

        /* The buffers are checked before waiting, so one that came back before the event was set
           is not missed. */
        if (WaitForSingleObject (event, REPLY_TIMEOUT_MS) != WAIT_OBJECT_0)
            return -1;
    }
}

double winmm_exchange_floor_us (unsigned int inputId, unsigned int outputId, const unsigned char* request,
                                size_t size, int count)
{
    static char memory[BUFFER_COUNT][BUFFER_BYTES];
    MIDIHDR headers[BUFFER_COUNT];
    MIDIHDR out_header;
    HMIDIIN in = NULL;
    HMIDIOUT out = NULL;
    double result = -1.0;
    int i;
    HANDLE event = CreateEventW (NULL, FALSE, FALSE, NULL);

    if (event == NULL)
        return -1.0;

    if (midiInOpen (&in, inputId, (DWORD_PTR)event, 0, CALLBACK_EVENT) != MMSYSERR_NOERROR)
        in = NULL;

    if (midiOutOpen (&out, outputId, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        out = NULL;

    if (in != NULL && out != NULL)
    {
        for (i = 0; i < BUFFER_COUNT; ++i)
        {
            ZeroMemory (&headers[i], sizeof (MIDIHDR));
            headers[i].lpData = memory[i];
            headers[i].dwBufferLength = BUFFER_BYTES;
            midiInPrepareHeader (in, &headers[i], sizeof (MIDIHDR));
            midiInAddBuffer (in, &headers[i], sizeof (MIDIHDR));
        }

        ZeroMemory (&out_header, sizeof (out_header));
        out_header.lpData = (LPSTR)request;
        out_header.dwBufferLength = out_header.dwBytesRecorded = (DWORD)size;
        midiOutPrepareHeader (out, &out_header, sizeof (out_header));
        /* Input starts before the clock does, so the first reply is not lost and the start-up is
           not counted. */
        midiInStart (in);

        double started = now_us();
        int failed = 0;

        /* The loop stops at the first failed send or missing reply, and result then stays -1. */
        for (i = 0; i < count && !failed; ++i)
            failed = midiOutLongMsg (out, &out_header, sizeof (out_header)) != MMSYSERR_NOERROR ||
                     wait_for_reply (in, event, headers) != 0;

        /* For example, 100 exchanges taking 70,010 µs give 700.1. */
        if (!failed)
            result = (now_us() - started) / count;

        midiInStop (in);
        /* Reset makes the driver return every lent buffer, so the headers can be unprepared
           afterwards. */
        midiInReset (in);

        for (i = 0; i < BUFFER_COUNT; ++i)
            midiInUnprepareHeader (in, &headers[i], sizeof (MIDIHDR));

        /* Unpreparing fails while the driver still uses the request's header, so it is tried again
           every millisecond. */
        while (midiOutUnprepareHeader (out, &out_header, sizeof (out_header)) == MIDIERR_STILLPLAYING)
            Sleep (1);
    }

    if (in != NULL)
        midiInClose (in);

    if (out != NULL)
        midiOutClose (out);

    CloseHandle (event);
    return result;
}
