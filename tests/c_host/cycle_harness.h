/*
 * The test bed shared by the hosts that run the same capture cycle through
 * the C interface, the class and the C++ wrapper: a private registry view
 * listing three simulated devices, scripted simulator profiles, the stepped
 * clock, and a byte-for-byte check of every delivered PCM block against the
 * bytes the simulator generated. Everything the hosts observe is printed on
 * stdout, one line at a time, so their outputs can be compared verbatim.
 * C99, usable from C++.
 */
#ifndef CYCLE_HARNESS_H
#define CYCLE_HARNESS_H

#include <windows.h>

#include "krasio_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The listed devices: registry key names and the simulator class each uses. */
#define HARNESS_STEREO_NAME L"Sim Stereo"   /* class 0: Int32LSB inputs, stereo stream from 0 and 1 */
#define HARNESS_MONO_NAME L"Sim Mono"       /* class 1: Int16LSB inputs, mono stream from input 1 */
#define HARNESS_WRAPPER_NAME L"ASIO4ALL v2" /* class 2: left out by the name filter */
#define HARNESS_STEREO_CLASS 0
#define HARNESS_MONO_CLASS 1
#define HARNESS_FRAMES 100  /* the simulator's preferred buffer size */
#define HARNESS_MAX_BLOCKS 16

/* Sets up the registry view and the simulator profiles; 0 on failure. */
int harness_begin(void);
/* Undoes the registry view; returns the process exit code (0 when every
   check passed). */
int harness_end(void);

/* The log callback of every host: prints "log <level> <text>". */
void __cdecl harness_log(const wchar_t* message, int level, int reserved);
/* Prints one line of the host's own ("<what> ..."), newline included. */
void harness_print(const char* format, ...);
/* The same without the newline, to continue the line. */
void harness_text(const char* format, ...);
/* Prints a wide text as UTF-8 (no newline). */
void harness_print_wide(const wchar_t* text);
/* Records a failed expectation and prints it. */
void harness_fail(const char* what);

/* The CLSID of a simulator class. */
GUID harness_class_id(int simClass);
/* Makes `count` switches of the class's driver (halves 0, 1, 0, ...); the
   number made. */
long harness_step(int simClass, long count);

/* Scripts stream faults into the class's profile: at switch 1 the driver
   raises a reset and a latencies-changed request, and switch 2's sample
   position jumps 50 frames ahead. 0 on failure. */
int harness_script_faults(int simClass);
/* Switches the class's driver to a free-running clock (as fast as the host
   returns), at most `limit` switches per start. 0 on failure. */
int harness_free_clock(int simClass, long limit);
/* Prints the driver requests and clock jumps a host read, one line. */
void harness_print_reports(const char* when, int requests, int jumpsResult, const KRASIO_CLOCK_JUMPS* jumps);

/* The blocks a data callback received. */
typedef struct HarnessCapture {
    int simClass;
    int stereo;
    long count;      /* blocks received */
    long badFrames;  /* blocks whose frame count was not HARNESS_FRAMES */
    unsigned char data[HARNESS_MAX_BLOCKS][4 * HARNESS_FRAMES];
} HarnessCapture;

void harness_capture_reset(HarnessCapture* capture, int simClass, int stereo);
/* Called from a host's data callback, on the driver's thread. */
void harness_collect(HarnessCapture* capture, const unsigned char* block, long frames);
/* Compares the received blocks with the simulator's history of channels
   left and right (right < 0 for mono) and prints "pcm ...". Call after
   capture stopped and before the device is released. */
void harness_check_pcm(const HarnessCapture* capture, long left, long right);

/* The stream every host sets up on the stereo device with InitStream:
   24-bit samples of inputs 1, 0 and 1 again, asked at `rate`. */
#define HARNESS_STREAM_CHANNELS 3
#define HARNESS_STREAM_BYTES (HARNESS_STREAM_CHANNELS * 3 * HARNESS_FRAMES)
void harness_stream_config(KRASIO_STREAM_CONFIG* config, unsigned int rate);
/* Prints what a set-up reported: "<what>: <ok>, rate ..., frames ..., ...". */
void harness_print_stream(const char* what, int ok, const KRASIO_STREAM_INFO* info);

/* The blocks of that stream a data callback received. */
typedef struct HarnessStreamCapture {
    long count;
    long badFrames;
    unsigned char data[HARNESS_MAX_BLOCKS][HARNESS_STREAM_BYTES];
} HarnessStreamCapture;

void harness_stream_reset(HarnessStreamCapture* capture);
void harness_stream_collect(HarnessStreamCapture* capture, const unsigned char* block, long frames);
/* Compares the received blocks with the simulator's history of the stereo
   device's inputs and prints "stream ...". After stop, before release. */
void harness_check_stream(const HarnessStreamCapture* capture);

#ifdef __cplusplus
}
#endif

#endif /* CYCLE_HARNESS_H */
