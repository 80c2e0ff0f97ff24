/*
 * The C functions that take an instance down, called from inside its own
 * data callback: krasio_release_device and krasio_stop_capture report the
 * class's refusal (-1), and krasio_destroy refuses too (-1), leaving the handle alone, so the
 * block being delivered and every later one still find it. The host then
 * stops and destroys the instance from its own thread.
 */
#include <windows.h>

#include <stdio.h>

#include "cycle_harness.h"
#include "krasio_c.h"

typedef struct Inside {
    krasio_instance* asio;
    long blocks;
    int releaseResult;
    int stopResult;
    int destroyResult;
} Inside;

static Inside inside;

static void __cdecl take_down_from_inside(const unsigned char* block, int frames, void* user) {
    Inside* self = (Inside*)user;
    (void)block;
    (void)frames;
    if (self->blocks++ == 0) {
        self->releaseResult = krasio_release_device(self->asio);
        self->stopResult = krasio_stop_capture(self->asio);
        self->destroyResult = krasio_destroy(self->asio);
    }
}

int main(void) {
    unsigned int rate = 48000;
    if (!harness_begin()) return harness_end();
    inside.asio = krasio_create(&harness_log);
    inside.releaseResult = inside.stopResult = inside.destroyResult = 1;
    if (!krasio_load_device_by_name(inside.asio, HARNESS_STEREO_NAME) || !krasio_init(inside.asio, 0, 1, &rate, NULL)) {
        harness_fail("set-up");
        krasio_destroy(inside.asio);
        return harness_end();
    }
    krasio_set_callback(inside.asio, &take_down_from_inside, &inside);
    if (!krasio_start_capture(inside.asio)) harness_fail("start");
    if (harness_step(HARNESS_STEREO_CLASS, 4) != 4) harness_fail("switches after the calls from inside");
    printf("blocks %ld, release from inside %d, stop from inside %d\n", inside.blocks, inside.releaseResult,
           inside.stopResult);
    if (inside.blocks != 4) harness_fail("every switch delivered its block to the live handle");
    if (inside.releaseResult != -1) harness_fail("krasio_release_device from the data callback is refused with -1");
    if (inside.stopResult != -1) harness_fail("krasio_stop_capture from the data callback is refused with -1");
    if (inside.destroyResult != -1) harness_fail("krasio_destroy from the data callback is refused with -1");
    if (krasio_stop_capture(inside.asio) != 0) harness_fail("stop from the host thread");
    if (krasio_release_device(inside.asio) != 0) harness_fail("release from the host thread");
    if (krasio_destroy(inside.asio) != 0) harness_fail("destroy from the host thread");
    return harness_end();
}
