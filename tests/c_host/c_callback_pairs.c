/*
 * krasio_set_callback during capture: every block reaches a function with
 * the user pointer registered together with it, never a new function with
 * an old pointer or the other way round. The host swaps between two
 * (function, pointer) pairs as fast as it can while the simulated driver's
 * clock runs free.
 */
#include <windows.h>

#include <stdio.h>

#include "cycle_harness.h"
#include "krasio_c.h"

typedef struct Receiver {
    volatile LONG blocks;
    volatile LONG mismatched;
} Receiver;

static Receiver first, second;

static void __cdecl to_first(const unsigned char* block, int frames, void* user) {
    (void)block;
    (void)frames;
    InterlockedIncrement(&first.blocks);
    if (user != &first) InterlockedIncrement(&first.mismatched);
}

static void __cdecl to_second(const unsigned char* block, int frames, void* user) {
    (void)block;
    (void)frames;
    InterlockedIncrement(&second.blocks);
    if (user != &second) InterlockedIncrement(&second.mismatched);
}

int main(void) {
    krasio_instance* asio;
    unsigned int rate = 48000;
    long swaps = 0;
    DWORD start;
    if (!harness_begin()) return harness_end();
    if (!harness_free_clock(HARNESS_STEREO_CLASS, 0)) harness_fail("free clock");
    asio = krasio_create(NULL);
    if (!krasio_load_device_by_name(asio, HARNESS_STEREO_NAME) || !krasio_init(asio, 0, 1, &rate, NULL)) {
        harness_fail("set-up");
        krasio_destroy(asio);
        return harness_end();
    }
    krasio_set_callback(asio, &to_first, &first);
    if (!krasio_start_capture(asio)) harness_fail("start");
    start = GetTickCount();
    while (GetTickCount() - start < 3000) {
        krasio_set_callback(asio, &to_second, &second);
        krasio_set_callback(asio, &to_first, &first);
        swaps += 2;
    }
    krasio_stop_capture(asio);
    krasio_destroy(asio);
    printf("%ld swaps; blocks: %ld to the first pair, %ld to the second; mismatched pointers: %ld, %ld\n", swaps,
           (long)first.blocks, (long)second.blocks, (long)first.mismatched, (long)second.mismatched);
    if (first.blocks + second.blocks < 1000) harness_fail("too few blocks to tell");
    if (first.mismatched != 0 || second.mismatched != 0) harness_fail("a block paired a function with another's pointer");
    return harness_end();
}
