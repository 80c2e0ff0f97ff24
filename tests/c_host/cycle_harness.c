/* The shared test bed of the cycle hosts (see cycle_harness.h). */
#include "cycle_harness.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "krsim.h"

/* Gives the hosts a repeatable driver to capture from and judges what they received. harness_begin
   redirects HKEY_LOCAL_MACHINE to a private key, lists the drivers there and scripts their
   profiles; harness_end undoes this and turns the failure count into the exit code. In between,
   harness_step makes the driver switch buffers, the host's callback copies blocks into a capture
   record, and the check functions rebuild the expected bytes from the simulator's own history. The
   function table, the registry root and the failure count are static, so a process runs one cycle
   at a time. */
static KrSimApi sim;
static HKEY root;
static wchar_t rootPath[128];
static int failures;

/* The size of a REG_SZ value is in bytes and includes the final null: "Sim Mono" has 8 characters
   and is stored as 18 bytes. */
static int set_string(HKEY key, const wchar_t* name, const wchar_t* value) {
    return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value, (DWORD)((lstrlenW(value) + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

/* Writes below root, which stands in for HKEY_LOCAL_MACHINE, so the path is the one where ASIO
   drivers are normally listed. The key name also serves as the description. */
static int add_driver(const wchar_t* keyName, int simClass) {
    wchar_t path[256] = L"software\\asio\\";
    HKEY key = 0;
    int ok;
    lstrcatW(path, keyName);
    if (RegCreateKeyExW(root, path, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0) != ERROR_SUCCESS) return 0;
    ok = set_string(key, L"clsid", KrSimClassIdText(simClass)) && set_string(key, L"description", keyName);
    RegCloseKey(key);
    return ok;
}

/* Inputs of one sample type, each with its own sine; switches only when
   stepped; the history keeps every block a cycle makes. */
static int set_profile(int simClass, long type) {
    const GUID id = KrSimClassGuid(simClass);
    KrSimProfile p;
    long c;
    /* Starts from the class's defaults, so fields not set here keep valid values. */
    if (!sim.DefaultProfile(&id, &p)) return 0;
    p.clockMode = KRSIM_CLOCK_STEPPED;
    p.inputCount = 2;
    p.rateCount = 3;
    p.rates[0] = 44100;
    p.rates[1] = 48000;
    p.rates[2] = 96000;
    p.initialRate = 44100;
    p.bufferMin = 16;
    p.bufferMax = 4096;
    p.bufferGranularity = 1;
    /* The preferred size of 100 has to fit the limits above: it lies between 16 and 4096, and a
       granularity of 1 allows any size in that range. */
    p.bufferPreferred = HARNESS_FRAMES;
    p.historyBlocks = HARNESS_MAX_BLOCKS;
    for (c = 0; c < p.inputCount; ++c) {
        p.inputs[c].type = type;
        p.signals[c].kind = KRSIM_SIGNAL_SINE;
        /* Frequency and phase differ per input (1000 and 0.25, then 330 and 0.5), so swapped
           channels show up as differing bytes. */
        p.signals[c].frequency = c == 0 ? 1000.0 : 330.0;
        p.signals[c].amplitude = 0.8;
        p.signals[c].phase = 0.25 * (double)(c + 1);
    }
    return sim.SetProfile(&id, &p);
}

/* The order matters: the key must exist before it can replace HKEY_LOCAL_MACHINE, and the drivers
   must be listed before the simulator is loaded and configured. A failed step is counted and
   returns 0; the caller still has to call harness_end, which cleans up whatever was done. */
int harness_begin(void) {
    /* Process id and tick count make the key name differ between runs, so hosts running side by
       side do not share a view. */
    wsprintfW(rootPath, L"Software\\KrAsioCycleHosts\\%lu-%lu", GetCurrentProcessId(), GetTickCount());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, rootPath, 0, 0, 0, KEY_ALL_ACCESS, 0, &root, 0) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, root) != ERROR_SUCCESS) {
        harness_fail("private registry view");
        return 0;
    }
    if (!add_driver(HARNESS_STEREO_NAME, HARNESS_STEREO_CLASS) || !add_driver(HARNESS_WRAPPER_NAME, 2) ||
        !add_driver(HARNESS_MONO_NAME, HARNESS_MONO_CLASS)) {
        harness_fail("driver keys");
        return 0;
    }
    if (!KrSimLoadApi(&sim)) {
        harness_fail("simulator control functions (is krasio_sim.dll registered?)");
        return 0;
    }
    /* The simulator reads its registry profiles once, now from this view. */
    if (!set_profile(HARNESS_STEREO_CLASS, 18) || !set_profile(HARNESS_MONO_CLASS, 16)) {
        harness_fail("simulator profiles");
        return 0;
    }
    return 1;
}

/* Also runs after a failed harness_begin: root is still 0 if the key was never created, and the
   registry part is then skipped. */
int harness_end(void) {
    if (root) {
        /* The override is lifted first, so that nothing in the process still resolves through root
           when it is closed and its tree deleted. */
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, 0);
        RegCloseKey(root);
        RegDeleteTreeW(HKEY_CURRENT_USER, rootPath);
        root = 0;
    }
    KrSimUnloadApi(&sim);
    harness_print("checks failed: %d", failures);
    fflush(stdout);
    return failures == 0 ? 0 : 1;
}

/* The length -1 converts up to and including the null, which fputs needs. If the UTF-8 text does
   not fit in 4096 bytes the conversion returns 0 and nothing is printed. */
void harness_print_wide(const wchar_t* text) {
    char out[4096];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, (int)sizeof out, 0, 0);
    if (n > 0) fputs(out, stdout);
}

void __cdecl harness_log(const wchar_t* message, int level, int reserved) {
    printf("log %d ", level);
    harness_print_wide(message);
    /* Printed only when it is not 0, so an unexpected value shows up as a difference in the
       output. */
    if (reserved != 0) printf(" (reserved %d)", reserved);
    putchar('\n');
}

void harness_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
}

void harness_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void harness_fail(const char* what) {
    ++failures;
    harness_print("FAILED: %s", what);
}

int harness_script_faults(int simClass) {
    const GUID id = KrSimClassGuid(simClass);
    KrSimProfile p;
    /* Reads the current profile and not the defaults, so the rates, signals and stepped clock from
       set_profile stay in force. */
    if (!sim.GetProfile(&id, &p)) return 0;
    p.requestSwitch = 1;
    p.requestCount = 2;
    p.requests[0].selector = 3; /* kAsioResetRequest */
    p.requests[0].value = 0;
    p.requests[1].selector = 6; /* kAsioLatenciesChanged */
    p.requests[1].value = 0;
    p.positionFault = KRSIM_POSITION_SHIFT;
    p.positionFaultSwitch = 2;
    p.positionFrames = 50;
    return sim.SetProfile(&id, &p);
}

int harness_free_clock(int simClass, long limit) {
    const GUID id = KrSimClassGuid(simClass);
    KrSimProfile p;
    if (!sim.GetProfile(&id, &p)) return 0;
    p.clockMode = KRSIM_CLOCK_FREE;
    p.freeRunLimit = limit;
    return sim.SetProfile(&id, &p);
}

/* Prints every field, reserved included, so a host can preset a value and see whether it was
   overwritten. */
void harness_print_reports(const char* when, int requests, int jumpsResult, const KRASIO_CLOCK_JUMPS* jumps) {
    harness_print("%s: requests 0x%02x, clock jumps %d: %u jumps, %lld frames skipped, %lld repeated, reserved %u",
                  when, requests, jumpsResult, jumps->jumps, (long long)jumps->framesSkipped,
                  (long long)jumps->framesRepeated, jumps->reserved);
}

GUID harness_class_id(int simClass) { return KrSimClassGuid(simClass); }

long harness_step(int simClass, long count) {
    const GUID id = KrSimClassGuid(simClass);
    return sim.Step(&id, 0, count, KRSIM_STEP_ALTERNATE);
}

void harness_capture_reset(HarnessCapture* capture, int simClass, int stereo) {
    memset(capture, 0, sizeof *capture);
    capture->simClass = simClass;
    capture->stereo = stereo;
}

/* Counts every block but stores only those of the right size among the first HARNESS_MAX_BLOCKS. A
   block of another size leaves its slot zeroed from the reset, so later blocks keep their index. A
   frame takes 4 bytes in stereo and 2 in mono, making 400 or 200 bytes a block. */
void harness_collect(HarnessCapture* capture, const unsigned char* block, long frames) {
    const long n = capture->count;
    if (frames != HARNESS_FRAMES) ++capture->badFrames;
    if (n < HARNESS_MAX_BLOCKS && frames == HARNESS_FRAMES)
        memcpy(capture->data[n], block, (size_t)(capture->stereo ? 4 : 2) * HARNESS_FRAMES);
    capture->count = n + 1;
}

/* The 16-bit samples of one generated block: the upper two bytes of each
   Int32LSB sample, or the Int16LSB sample itself. */
static int expected_samples(int simClass, long channel, long back, long long* position,
                            unsigned char out[HARNESS_FRAMES][2]) {
    const GUID id = KrSimClassGuid(simClass);
    unsigned char raw[4 * HARNESS_FRAMES];
    KrSimBlock block;
    long bytes = sim.History(&id, channel, back, &block, raw, (long)sizeof raw);
    long width, k;
    if (bytes <= 0) return 0;
    /* 400 bytes of history mean 4-byte samples and 200 mean 2-byte ones; any other width is
       refused. */
    width = bytes / HARNESS_FRAMES;
    if (width != 2 && width != 4) return 0;
    for (k = 0; k < HARNESS_FRAMES; ++k) {
        /* Samples are little-endian, so the top 16 bits come last: bytes 2 and 3 of a 4-byte
           sample, bytes 0 and 1 of a 2-byte one. */
        out[k][0] = raw[k * width + width - 2];
        out[k][1] = raw[k * width + width - 1];
    }
    *position = block.position;
    return 1;
}

/* Builds each expected block from the history and compares it whole. A missing history entry ends
   the check at once, while differing blocks are tallied and reported together. */
void harness_check_pcm(const HarnessCapture* capture, long left, long right) {
    const long blocks = capture->count < HARNESS_MAX_BLOCKS ? capture->count : HARNESS_MAX_BLOCKS;
    const int frameBytes = capture->stereo ? 4 : 2;
    long i, mismatched = 0, silent = 0;
    for (i = 0; i < blocks; ++i) {
        unsigned char l[HARNESS_FRAMES][2], r[HARNESS_FRAMES][2];
        unsigned char want[4 * HARNESS_FRAMES];
        long long position = -1, positionRight = -1;
        long k;
        /* History counts back from the newest block: with 8 blocks, block 0 is 7 back and block 7
           is 0 back. This holds only while the last stored block is also the newest one made, so a
           cycle must stay within HARNESS_MAX_BLOCKS. */
        const long back = blocks - 1 - i;
        if (!expected_samples(capture->simClass, left, back, &position, l) ||
            (right >= 0 && !expected_samples(capture->simClass, right, back, &positionRight, r))) {
            harness_fail("the simulator's history of a block");
            return;
        }
        /* Blocks must follow each other without a gap from position 0: block 3 starts at frame
           300. */
        if (position != (long long)i * HARNESS_FRAMES) harness_fail("blocks out of order");
        for (k = 0; k < HARNESS_FRAMES; ++k) {
            memcpy(&want[k * frameBytes], l[k], 2);
            /* A stereo record checked with right below 0 expects the left sample on both sides. */
            if (capture->stereo) memcpy(&want[k * frameBytes + 2], right >= 0 ? r[k] : l[k], 2);
        }
        if (memcmp(capture->data[i], want, (size_t)frameBytes * HARNESS_FRAMES) != 0) ++mismatched;
        /* The empty body is intended: k stops at the first nonzero byte and reaches the end only
           for a block that is all zeros. */
        for (k = 0; k < frameBytes * HARNESS_FRAMES && capture->data[i][k] == 0; ++k) {
        }
        if (k == frameBytes * HARNESS_FRAMES) ++silent;
    }
    harness_print("pcm %ld blocks (%s), %ld differ from the driver's samples, %ld silent, %ld with a wrong size",
                  capture->count, capture->stereo ? "stereo" : "mono", mismatched, silent, capture->badFrames);
    /* No blocks at all is a failure too; otherwise a capture that delivered nothing would pass. */
    if (mismatched != 0 || silent != 0 || capture->badFrames != 0 || blocks == 0) harness_fail("pcm blocks");
}

void harness_stream_config(KRASIO_STREAM_CONFIG* config, unsigned int rate) {
    memset(config, 0, sizeof *config);
    /* Set after the memset, which would clear it. Input 1 is asked for twice below, so the stream
       has more channels than the device has inputs. */
    config->size = sizeof *config;
    config->format = KRASIO_FORMAT_INT24;
    config->frequency = rate;
    config->channelCount = HARNESS_STREAM_CHANNELS;
    config->channels[0] = 1;
    config->channels[1] = 0;
    config->channels[2] = 1;
}

void harness_print_stream(const char* what, int ok, const KRASIO_STREAM_INFO* info) {
    harness_print("%s: %d, rate %u, frames %u, bytes per frame %u, bytes per block %u", what, ok, info->frequency,
                  info->framesPerBlock, info->bytesPerFrame, info->bytesPerBlock);
}

void harness_stream_reset(HarnessStreamCapture* capture) { memset(capture, 0, sizeof *capture); }

/* Follows the same rules as harness_collect, with a fixed 900 bytes a block (3 channels of 3
   bytes, 100 frames). */
void harness_stream_collect(HarnessStreamCapture* capture, const unsigned char* block, long frames) {
    const long n = capture->count;
    if (frames != HARNESS_FRAMES) ++capture->badFrames;
    if (n < HARNESS_MAX_BLOCKS && frames == HARNESS_FRAMES) memcpy(capture->data[n], block, HARNESS_STREAM_BYTES);
    capture->count = n + 1;
}

void harness_check_stream(const HarnessStreamCapture* capture) {
    const GUID id = KrSimClassGuid(HARNESS_STEREO_CLASS);
    const long blocks = capture->count < HARNESS_MAX_BLOCKS ? capture->count : HARNESS_MAX_BLOCKS;
    long i, mismatched = 0;
    for (i = 0; i < blocks; ++i) {
        /* The stereo device's inputs are Int32LSB: a 24-bit sample is the
           upper three bytes of each. */
        unsigned char raw[2][4 * HARNESS_FRAMES];
        unsigned char want[HARNESS_STREAM_BYTES];
        KrSimBlock block;
        const long back = blocks - 1 - i;
        long input, k, c;
        for (input = 0; input < 2; ++input) {
            /* Exactly 400 bytes are required, because the unpacking below assumes 4-byte samples. */
            if (sim.History(&id, input, back, &block, raw[input], (long)sizeof raw[input]) != 4 * HARNESS_FRAMES) {
                harness_fail("the simulator's history of a stream block");
                return;
            }
            if (block.position != (long long)i * HARNESS_FRAMES) harness_fail("stream blocks out of order");
        }
        for (k = 0; k < HARNESS_FRAMES; ++k) {
            for (c = 0; c < HARNESS_STREAM_CHANNELS; ++c) {
                /* Repeats the channel order 1, 0, 1 of harness_stream_config; the two must change
                   together. */
                const long from = c == 1 ? 0 : 1;
                /* Skips the lowest byte of each sample. For frame 2, channel 1, bytes 9 to 11 of
                   input 0 go to offset (2 * 3 + 1) * 3 = 21. */
                memcpy(&want[(k * HARNESS_STREAM_CHANNELS + c) * 3], &raw[from][k * 4 + 1], 3);
            }
        }
        if (memcmp(capture->data[i], want, HARNESS_STREAM_BYTES) != 0) ++mismatched;
    }
    harness_print("stream %ld blocks, %ld differ from the driver's samples, %ld with a wrong size", capture->count,
                  mismatched, capture->badFrames);
    if (mismatched != 0 || capture->badFrames != 0 || blocks == 0) harness_fail("stream blocks");
}
