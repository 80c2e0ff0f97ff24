/* A small krasio host in C: lists the ASIO devices, probes one, records one
   second of stereo from its first two inputs and prints the frequency of
   each channel's tone.
     host [DEVICE NAME]        (default "KrAsio Simulator", the demo driver) */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "krasio_c.h"

typedef struct Take {
    short* samples;        /* interleaved left/right */
    size_t capacityFrames;
    size_t frames;
} Take;

/* The driver's real-time thread: copy the block and return. */
static void __cdecl on_block(const unsigned char* block, int frames, void* user) {
    Take* take = (Take*)user;
    size_t n = (size_t)frames;
    if (n > take->capacityFrames - take->frames) n = take->capacityFrames - take->frames;
    memcpy(take->samples + 2 * take->frames, block, n * 2 * sizeof(short));
    take->frames += n;
}

/* Upward zero crossings per second: the frequency of a clean tone. */
static double tone_hz(const Take* take, int channel, unsigned int rate) {
    size_t i, crossings = 0;
    for (i = 1; i < take->frames; ++i)
        if (take->samples[2 * (i - 1) + channel] < 0 && take->samples[2 * i + channel] >= 0) ++crossings;
    return take->frames > 0 ? (double)crossings * rate / (double)take->frames : 0.0;
}

int main(int argc, char** argv) {
    wchar_t name[KRASIO_NAME_CHARS] = L"KrAsio Simulator";
    KRASIO_DEVICE_INFO devices[32];
    KRASIO_DEVICE_INFO_EX* info;
    Take take = {NULL, 0, 0};
    unsigned int rate = 48000, k;
    int bytesPerBlock = 0, count, i, status = 1;
    krasio_instance* asio;

    if (argc > 1) MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, name, KRASIO_NAME_CHARS);
    printf("krasio %s\n", krasio_version());
    asio = krasio_create(NULL); /* reads the installed drivers */
    if (asio == NULL) return 1;

    count = krasio_enumerate_devices(asio, devices, 32, 0);
    for (i = 0; i < count; ++i) printf("device %d: %ls\n", i, devices[i].name);

    /* The probe record is large (about 130 KB): on the heap, zeroed. */
    info = (KRASIO_DEVICE_INFO_EX*)calloc(1, sizeof *info);
    if (info == NULL) goto done;
    wcsncpy(info->device.name, name, KRASIO_NAME_CHARS - 1);
    if (krasio_get_device_data(asio, info, 5000) != 0) {
        printf("probe of '%ls' failed\n", name);
        goto done;
    }
    printf("rates:");
    for (k = 0; k < info->frequencyCount; ++k) printf(" %u", info->frequencies[k]);
    printf("\ninputs:");
    for (k = 0; k < info->channelCount; ++k) printf(" %d '%ls'", info->channels[k].index, info->channels[k].name);
    printf("\n");
    if (info->channelCount < 2) goto done;

    take.capacityFrames = 4 * 96000; /* room for well over a second */
    take.samples = (short*)malloc(take.capacityFrames * 2 * sizeof(short));
    if (take.samples == NULL) goto done;
    if (!krasio_load_device_by_name(asio, name) ||
        !krasio_init(asio, info->channels[0].index, info->channels[1].index, &rate, &bytesPerBlock)) {
        printf("could not set up '%ls'\n", name);
        goto done;
    }
    krasio_set_callback(asio, &on_block, &take); /* after init, which clears it */
    if (krasio_start_capture(asio)) {
        Sleep(1000);
        krasio_stop_capture(asio); /* no block arrives after it returns */
        printf("captured %u frames at %u Hz: left %.0f Hz, right %.0f Hz\n", (unsigned)take.frames, rate,
               tone_hz(&take, 0, rate), tone_hz(&take, 1, rate));
        status = take.frames > 0 ? 0 : 1;
    }
    krasio_release_device(asio);

done:
    krasio_destroy(asio);
    free(take.samples);
    free(info);
    return status;
}
