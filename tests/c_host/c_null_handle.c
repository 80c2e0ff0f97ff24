/*
 * The C interface's guards, compiled as C: every function given a null
 * handle returns its failure result without crashing, null out-pointers are
 * refused, and an instance created without a log callback runs quietly.
 */
#include <windows.h>

#include <stdio.h>

#include "krasio_c.h"

static int failures;
static int logLines;

#define EXPECT_EQ(expr, want)                                                             \
    do {                                                                                  \
        const long got_ = (long)(expr);                                                   \
        if (got_ != (long)(want)) {                                                       \
            ++failures;                                                                   \
            printf("FAILED: %s gave %ld, want %ld\n", #expr, got_, (long)(want));         \
        }                                                                                 \
    } while (0)

static void __cdecl count_log(const wchar_t* message, int level, int reserved) {
    (void)message;
    (void)level;
    (void)reserved;
    ++logLines;
}

static void __cdecl ignore_block(const unsigned char* block, int frames, void* userData) {
    (void)block;
    (void)frames;
    (void)userData;
}

int main(void) {
    KRASIO_DEVICE_INFO devices[2];
    KRASIO_DEVICE_INFO_EX info;
    wchar_t name[16];
    unsigned int rate = 48000;
    int bytes = 0;
    const GUID id = {0};
    KRASIO_CLOCK_JUMPS jumps = {0, 7, 0, 0};
    KRASIO_HIDDEN_LOSSES losses = {0, 7, 0};
    KRASIO_STREAM_CONFIG config;
    KRASIO_STREAM_INFO streamInfo = {sizeof(KRASIO_STREAM_INFO), 7, 7, 7, 7};
    krasio_instance* quiet;
    krasio_instance* logged;

    ZeroMemory(&info, sizeof info);
    ZeroMemory(&config, sizeof config);
    config.size = sizeof config;
    config.format = KRASIO_FORMAT_INT24;
    config.frequency = 48000;
    config.channelCount = 1;
    /* A null handle: failure results, nothing written. */
    EXPECT_EQ(krasio_load_device_by_id(NULL, &id), 0);
    EXPECT_EQ(krasio_load_device_by_name(NULL, L"KrAsio Simulator"), 0);
    EXPECT_EQ(krasio_release_device(NULL), -1);
    EXPECT_EQ(krasio_get_devices_count(NULL), -1);
    name[0] = L'x';
    EXPECT_EQ(krasio_get_device_name(NULL, name, 16, 0, 1), -1);
    EXPECT_EQ(name[0], L'x');
    EXPECT_EQ(krasio_enumerate_devices(NULL, devices, 2, 1), -1);
    EXPECT_EQ(krasio_get_device_data(NULL, &info, 100), -1);
    EXPECT_EQ(krasio_init(NULL, 0, 1, &rate, &bytes), 0);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(krasio_init_stream(NULL, &config, &streamInfo), 0);
    EXPECT_EQ(streamInfo.bytesPerBlock, 7);
    EXPECT_EQ(krasio_set_callback(NULL, &ignore_block, NULL), -1);
    EXPECT_EQ(krasio_start_capture(NULL), 0);
    EXPECT_EQ(krasio_stop_capture(NULL), -1);
    EXPECT_EQ(krasio_take_driver_requests(NULL), -1);
    EXPECT_EQ(krasio_get_clock_jumps(NULL, &jumps), -1);
    EXPECT_EQ(jumps.reserved, 7);
    EXPECT_EQ(krasio_get_hidden_losses(NULL, &losses), -1);
    EXPECT_EQ(losses.reserved, 7);
    EXPECT_EQ(krasio_destroy(NULL), 0);

    /* Without a log callback every function runs and nothing is logged. */
    quiet = krasio_create(NULL);
    EXPECT_EQ(quiet != NULL, 1);
    EXPECT_EQ(krasio_get_devices_count(quiet) >= 0, 1);
    EXPECT_EQ(krasio_load_device_by_name(quiet, L"No Such Device"), 0);
    EXPECT_EQ(krasio_init(quiet, 0, 1, &rate, &bytes), 0);
    EXPECT_EQ(krasio_init_stream(quiet, &config, &streamInfo), 0);
    EXPECT_EQ(krasio_start_capture(quiet), 0);
    EXPECT_EQ(krasio_stop_capture(quiet), 0);
    EXPECT_EQ(krasio_release_device(quiet), 0);
    krasio_destroy(quiet);

    /* Null arguments the class cannot take are refused by the C layer
       before the class is called (so nothing is logged for them); the
       others reach the class, which logs its own refusal. */
    logged = krasio_create(&count_log);
    logLines = 0;
    EXPECT_EQ(krasio_load_device_by_id(logged, NULL), 0);
    EXPECT_EQ(krasio_init(logged, 0, 1, NULL, &bytes), 0);
    EXPECT_EQ(logLines, 0);
    EXPECT_EQ(krasio_load_device_by_name(logged, NULL), 0);
    EXPECT_EQ(krasio_get_device_name(logged, NULL, 16, 0, 1), -1);
    EXPECT_EQ(krasio_get_device_data(logged, NULL, 100), -1);
    EXPECT_EQ(logLines > 0, 1);
    logLines = 0;
    EXPECT_EQ(krasio_init_stream(logged, NULL, &streamInfo), 0);
    EXPECT_EQ(krasio_init_stream(logged, &config, NULL), 0);
    EXPECT_EQ(logLines, 4); /* the class's Enter and its refusal, each time */
    /* The reports need no device and log nothing. */
    logLines = 0;
    EXPECT_EQ(krasio_take_driver_requests(logged), 0);
    EXPECT_EQ(krasio_get_clock_jumps(logged, NULL), -1);
    EXPECT_EQ(krasio_get_clock_jumps(logged, &jumps), 0);
    EXPECT_EQ(jumps.jumps, 0);
    EXPECT_EQ(jumps.reserved, 0);
    EXPECT_EQ(krasio_get_hidden_losses(logged, NULL), -1);
    EXPECT_EQ(krasio_get_hidden_losses(logged, &losses), 0);
    EXPECT_EQ(losses.losses, 0);
    EXPECT_EQ(losses.reserved, 0);
    EXPECT_EQ(logLines, 0);
    krasio_destroy(logged);

    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
