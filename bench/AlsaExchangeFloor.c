/* The floor for one request/reply exchange over an ALSA sequencer port: the
 * least a program can do with libasound alone. Sends each request file's bytes
 * as one SysEx event to the port and waits, blocking, for a whole SysEx reply
 * (to its F7) from the same port, COUNT times per file; prints the mean time
 * per exchange in microseconds, one line per file: "<file> <microseconds>".
 *
 * Usage: alsa_exchange_floor PORT-NAME COUNT REQUEST-FILE...
 * Exit status: 0, or 1 when the port is missing or a reply does not come. */

#include <alsa/asoundlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int find_port(snd_seq_t *seq, const char *name, snd_seq_addr_t *address)
{
    snd_seq_client_info_t *client;
    snd_seq_port_info_t *port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);

    while (snd_seq_query_next_client(seq, client) >= 0) {
        snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(port, -1);

        while (snd_seq_query_next_port(seq, port) >= 0) {
            if (strcmp(snd_seq_port_info_get_name(port), name) == 0) {
                *address = *snd_seq_port_info_get_addr(port);
                return 0;
            }
        }
    }
    return -1;
}

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* Waits up to a second for events until one ends a SysEx message. */
static int wait_for_reply(snd_seq_t *seq)
{
    for (;;) {
        snd_seq_event_t *event = NULL;
        int result = snd_seq_event_input(seq, &event);

        if (result == -EAGAIN) {
            struct pollfd fd;
            snd_seq_poll_descriptors(seq, &fd, 1, POLLIN);
            if (poll(&fd, 1, 1000) <= 0)
                return -1;
            continue;
        }
        if (result < 0)
            return -1;
        if (event->type == SND_SEQ_EVENT_SYSEX && event->data.ext.len > 0 &&
            ((const unsigned char *)event->data.ext.ptr)[event->data.ext.len - 1] == 0xF7)
            return 0;
    }
}

static long read_file(const char *path, unsigned char *buffer, long size)
{
    FILE *file = fopen(path, "rb");
    long length;

    if (file == NULL)
        return -1;
    length = (long)fread(buffer, 1, (size_t)size, file);
    fclose(file);
    return length;
}

int main(int argc, char **argv)
{
    snd_seq_t *seq;
    snd_seq_addr_t device;
    int port, count, i, f;
    unsigned char request[1024];

    if (argc < 4) {
        fprintf(stderr, "usage: %s PORT-NAME COUNT REQUEST-FILE...\n", argv[0]);
        return 2;
    }
    count = atoi(argv[2]);

    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return 1;
    port = snd_seq_create_simple_port(seq, "floor",
                                      SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                          SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                      SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 || find_port(seq, argv[1], &device) < 0 ||
        snd_seq_connect_to(seq, port, device.client, device.port) < 0 ||
        snd_seq_connect_from(seq, port, device.client, device.port) < 0) {
        fprintf(stderr, "alsa_exchange_floor: cannot connect to \"%s\"\n", argv[1]);
        return 1;
    }

    for (f = 3; f < argc; ++f) {
        long length = read_file(argv[f], request, sizeof request);
        double started;

        if (length <= 0) {
            fprintf(stderr, "alsa_exchange_floor: cannot read %s\n", argv[f]);
            return 1;
        }
        started = now_us();

        for (i = 0; i < count; ++i) {
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            snd_seq_ev_set_source(&event, port);
            snd_seq_ev_set_subs(&event);
            snd_seq_ev_set_direct(&event);
            snd_seq_ev_set_sysex(&event, (unsigned int)length, request);

            if (snd_seq_event_output_direct(seq, &event) < 0 || wait_for_reply(seq) < 0) {
                fprintf(stderr, "alsa_exchange_floor: no reply to %s\n", argv[f]);
                return 1;
            }
        }
        printf("%s %.1f\n", argv[f], (now_us() - started) / count);
    }

    snd_seq_close(seq);
    return 0;
}
