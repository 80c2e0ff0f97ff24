/*
 * A C host: the whole cycle through krasio_c.h (list, probe, load, Init,
 * capture, stop, a stream of InitStream, release), printing every result and every log line. Its
 * output must equal class_cycle.cpp's, which makes the same calls through
 * TKrAsio.
 */
#include <windows.h>
#include <objbase.h>

#include <stdlib.h>

#include "cycle_harness.h"
#include "krasio_c.h"

/* One instance goes through all the phases: a device is loaded, a stream set up, a receiver reset
   and registered, capture started, blocks stepped, and the receiver read after the stop. Once the
   instance exists, a refused call shows in the output and the run goes on. The receivers are
   static because the callbacks get them as user pointers and must find them for as long as capture
   runs. This one is shared by capture_blocks and faulty_capture, which both reset it first. */
static HarnessCapture capture;
static HarnessStreamCapture streamCapture;

static void __cdecl on_block(const unsigned char* block, int frames, void* userData) {
    harness_collect((HarnessCapture*)userData, block, frames);
}

static void print_device(const char* what, int i, const KRASIO_DEVICE_INFO* d) {
    wchar_t id[40];
    /* A GUID in text form takes 38 characters and a terminator, so 40 is enough. */
    StringFromGUID2(&d->id, id, 40);
    harness_text("%s %d: ", what, i);
    harness_print_wide(d->name);
    harness_text(" ");
    harness_print_wide(id);
    harness_print("");
}

static void list(krasio_instance* asio) {
    KRASIO_DEVICE_INFO devices[8];
    wchar_t name[KRASIO_NAME_CHARS];
    int n, i, allow;
    harness_print("devices %d", krasio_get_devices_count(asio));
    for (allow = 0; allow <= 1; ++allow) {
        n = krasio_enumerate_devices(asio, devices, 8, allow);
        harness_print("enumerate allowAsio4All=%d: %d", allow, n);
        /* A failure result of -1 or an empty list prints no device. */
        for (i = 0; i < n; ++i) print_device("device", i, &devices[i]);
    }
    for (i = 0; i <= 3; ++i) {
        /* Emptied each time, so an index that yields no name cannot print the one before it. */
        name[0] = 0;
        harness_text("name %d: %d ", i, krasio_get_device_name(asio, name, KRASIO_NAME_CHARS, i, 1));
        harness_print_wide(name);
        harness_print("");
    }
    /* Claims room for 8 characters only, to show what a short buffer gets. The call runs before
       harness_text does, so name is settled by the time it is printed. */
    harness_text("short name: %d ", krasio_get_device_name(asio, name, 8, 0, 1));
    harness_print_wide(name);
    harness_print("");
}

static void probe(krasio_instance* asio, const wchar_t* deviceName) {
    /* Zeroed, so both counts are 0 and the loops below print nothing if a failed probe leaves the
       record untouched. */
    KRASIO_DEVICE_INFO_EX* info = (KRASIO_DEVICE_INFO_EX*)calloc(1, sizeof *info);
    unsigned int k;
    lstrcpyW(info->device.name, deviceName);
    harness_print("probe: %d", krasio_get_device_data(asio, info, 5000));
    for (k = 0; k < info->frequencyCount; ++k) harness_print("rate %u", info->frequencies[k]);
    for (k = 0; k < info->channelCount; ++k) {
        harness_text("channel %d ", info->channels[k].index);
        harness_print_wide(info->channels[k].name);
        harness_print("");
    }
    free(info);
}

/* Init, capture `blocks` stepped blocks, stop, check the PCM. */
static void capture_blocks(krasio_instance* asio, int simClass, int left, int right, unsigned int rate, long blocks) {
    int bytes = 0;
    /* A negative index means that side is not captured: (0, 1) is stereo, (-1, 1) is mono. */
    const int stereo = left >= 0 && right >= 0;
    /* Kept apart from the print: rate and bytes are written by this call, and C does not fix the
       order in which arguments are evaluated. */
    const int ok = krasio_init(asio, left, right, &rate, &bytes);
    harness_print("init(%d, %d): %d, rate %u, bytes per block %d", left, right, ok, rate, bytes);
    if (ok) {
        /* No block size is negative, so -7 still being there shows that the repeated init did not
           write its out-parameter. */
        int again = -7;
        const int okAgain = krasio_init(asio, left, right, &rate, &again);
        harness_print("init again: %d, block size %s", okAgain, again == -7 ? "kept" : "changed");
    }
    harness_capture_reset(&capture, simClass, stereo);
    harness_print("set callback: %d", krasio_set_callback(asio, &on_block, &capture));
    harness_print("start: %d", krasio_start_capture(asio));
    harness_print("steps: %ld", harness_step(simClass, blocks));
    harness_print("stop: %d", krasio_stop_capture(asio));
    /* The captured channel comes first and -1 stands for no second one: (0, 1) is checked as 0 and
       1, (-1, 1) as 1 and -1. */
    harness_check_pcm(&capture, left >= 0 ? left : right, left >= 0 ? right : -1);
}

static void __cdecl on_stream_block(const unsigned char* block, int frames, void* userData) {
    harness_stream_collect((HarnessStreamCapture*)userData, block, frames);
}

/* The stream of three 24-bit channels at a rate the driver refuses: set up,
   set up again, refused for another, captured and checked. */
static void capture_stream(krasio_instance* asio) {
    KRASIO_STREAM_CONFIG config;
    KRASIO_STREAM_INFO info = {sizeof(KRASIO_STREAM_INFO), 0, 0, 0, 0};
    KRASIO_STREAM_INFO again = {sizeof(KRASIO_STREAM_INFO), 0, 0, 0, 0};
    harness_stream_config(&config, 50000);
    harness_print_stream("init stream", krasio_init_stream(asio, &config, &info), &info);
    harness_print_stream("init stream again", krasio_init_stream(asio, &config, &again), &again);
    /* Only the format differs from the stream already set up. The capture below still runs on that
       first stream, so the refusal must leave it intact. */
    config.format = KRASIO_FORMAT_INT32;
    harness_print("init stream in another format: %d", krasio_init_stream(asio, &config, &again));
    harness_stream_reset(&streamCapture);
    harness_print("set callback: %d", krasio_set_callback(asio, &on_stream_block, &streamCapture));
    harness_print("start: %d", krasio_start_capture(asio));
    harness_print("steps: %ld", harness_step(HARNESS_STEREO_CLASS, 6));
    harness_print("stop: %d", krasio_stop_capture(asio));
    harness_check_stream(&streamCapture);
}

static void reports(krasio_instance* asio, const char* when) {
    /* The 7 sits in the reserved field, which a successful call overwrites with 0. */
    KRASIO_CLOCK_JUMPS jumps = {0, 7, 0, 0};
    const int requests = krasio_take_driver_requests(asio);
    const int jumpsResult = krasio_get_clock_jumps(asio, &jumps);
    harness_print_reports(when, requests, jumpsResult, &jumps);
}

/* A capture whose driver raises requests and jumps ahead: what the host
   reads about it. */
static void faulty_capture(krasio_instance* asio) {
    unsigned int rate = 44100;
    if (!harness_script_faults(HARNESS_MONO_CLASS)) harness_fail("fault profile");
    /* Channel 1 again, this time as the left side, where the clean capture asked for it as the
       right; the block size is not requested. */
    harness_print("init: %d", krasio_init(asio, 1, -1, &rate, NULL));
    harness_capture_reset(&capture, HARNESS_MONO_CLASS, 0);
    krasio_set_callback(asio, &on_block, &capture);
    harness_print("start: %d", krasio_start_capture(asio));
    harness_print("steps: %ld", harness_step(HARNESS_MONO_CLASS, 4));
    reports(asio, "while capturing");
    krasio_stop_capture(asio);
    harness_print("blocks %ld", capture.count);
    reports(asio, "after stop");
}

int main(void) {
    krasio_instance* asio;
    unsigned int rate = 48000;
    GUID mono;
    if (!harness_begin()) return harness_end();
    asio = krasio_create(&harness_log);
    if (asio == NULL) {
        harness_fail("krasio_create");
        return harness_end();
    }
    list(asio);
    probe(asio, HARNESS_STEREO_NAME);
    probe(asio, L"No Such Device");

    harness_print("init without a device: %d", krasio_init(asio, 0, 1, &rate, NULL));
    harness_print("load unknown: %d", krasio_load_device_by_name(asio, L"No Such Device"));
    harness_print("load stereo: %d", krasio_load_device_by_name(asio, HARNESS_STEREO_NAME));
    /* A device is loaded but nothing is initialized, so StartCapture refuses at its second check. */
    harness_print("start before init: %d", krasio_start_capture(asio));
    capture_blocks(asio, HARNESS_STEREO_CLASS, 0, 1, 48000, 8);
    harness_print("start after stop: %d", krasio_start_capture(asio));
    capture_stream(asio);
    harness_print("release: %d", krasio_release_device(asio));

    mono = harness_class_id(HARNESS_MONO_CLASS);
    harness_print("load mono by id: %d", krasio_load_device_by_id(asio, &mono));
    capture_blocks(asio, HARNESS_MONO_CLASS, -1, 1, 22050, 5);
    /* Read before faulty_capture, because the next start resets the clock jumps. */
    reports(asio, "after a clean capture");
    faulty_capture(asio);
    harness_print("release: %d", krasio_release_device(asio));
    krasio_destroy(asio);
    return harness_end();
}
