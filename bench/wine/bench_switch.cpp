// Cost of a whole buffer switch under Wine: the simulated driver runs its
// clock free (a switch as soon as the host returns), two Int32LSB or
// Float32LSB inputs, 64 or 1024 frames, silence; the library converts both
// halves into a stereo block and calls an empty data callback. Next to it the
// same driver serves a minimal host of this program's own whose switch only
// copies the halves. ns per switch = time from the first to the last of
// the switches / their number, the median of five runs each; the library's
// share of the block's period at 96 kHz (666,667 ns for 64 frames) is
// (library - copy) / period. A second table does the same for streams of
// InitStream, 256 frames: 2 inputs as 16-bit (beside Init's own stream of
// them), 8 and 64 inputs as 24-bit and float (fewer switches per run: a
// 64-channel switch moves 64 halves). Run by hand in the
// test prefix, after the test suite has set it up:
//   WINEPREFIX=$PWD/build/win/wineprefix WINEDEBUG=-all wine build/win/bin/bench_switch.exe
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "asio/asio.h"
#include "krasio.h"
#include "krsim.h"

using namespace krasio;

namespace {

constexpr long kSwitches = 200000;
constexpr long kStreamSwitches = 20000;
constexpr int kMaxInputs = 64;
constexpr int kClass = 7;  // the last simulator class, the one tests use least

struct Count {
    std::atomic<long> switches{0};
    LARGE_INTEGER first{}, last{};
    void tick() {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        if (switches.load(std::memory_order_relaxed) == 0) first = now;
        last = now;
        switches.fetch_add(1, std::memory_order_release);
    }
    double ns_per_switch() const {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        const long n = switches.load();
        return n > 1 ? (last.QuadPart - first.QuadPart) * 1e9 / f.QuadPart / (n - 1) : 0;
    }
};

Count g_count;

void wait_for(long n) {
    for (int waited = 0; g_count.switches.load(std::memory_order_acquire) < n && waited < 60000; ++waited) Sleep(1);
}

void empty_callback(const unsigned char*, long, void*) { g_count.tick(); }

bool set_profile(const KrSimApi& api, long type, long frames, int inputs = 2, long switches = kSwitches) {
    const GUID clsid = KrSimClassGuid(kClass);
    KrSimProfile p;
    if (!api.DefaultProfile(&clsid, &p)) return false;
    p.inputCount = inputs;
    for (int c = 0; c < inputs; ++c) {
        p.inputs[c].type = type;
        p.signals[c].kind = KRSIM_SIGNAL_SILENCE;
    }
    p.bufferMin = p.bufferMax = p.bufferPreferred = frames;
    p.bufferGranularity = 0;
    p.clockMode = KRSIM_CLOCK_FREE;
    p.freeRunLimit = switches;
    return api.SetProfile(&clsid, &p) != 0;
}

// format 0: Init's stereo stream of inputs 0 and 1; else InitStream's of
// inputs 0 .. inputs - 1 in that format.
double through_library(int inputs, unsigned format, long switches) {
    g_count.switches = 0;
    TKrAsio asio;
    if (!asio.LoadDeviceById(KrSimClassGuid(kClass))) return -1;
    unsigned int rate = 48000;
    long bytes = 0;
    if (format == 0) {
        if (!asio.Init(0, 1, rate, &bytes)) return -1;
    } else {
        KRASIO_STREAM_CONFIG config = {};
        config.size = sizeof(config);
        config.format = format;
        config.frequency = rate;
        config.channelCount = static_cast<unsigned>(inputs);
        for (int c = 0; c < inputs; ++c) config.channels[c] = c;
        KRASIO_STREAM_INFO info = {};
        info.size = sizeof(info);
        if (!asio.InitStream(&config, &info)) return -1;
    }
    asio.SetCallback(&empty_callback, nullptr);
    if (!asio.StartCapture()) return -1;
    wait_for(switches);
    asio.StopCapture();
    asio.ReleaseDevice();
    return g_count.ns_per_switch();
}

// The minimal host: copies both halves of a switch, tells the driver the
// output is ready (as the library does when the driver supports it) and
// returns.
IASIO* g_driver = nullptr;
bool g_outputReady = false;
ASIOBufferInfo g_buffers[kMaxInputs];
int g_inputs = 2;
long g_frames = 0;
std::vector<unsigned char> g_copy;

ASIOTime* copy_switch(ASIOTime*, long index, ASIOBool) {
    if (index == 0 || index == 1) {
        const std::size_t half = 4 * static_cast<std::size_t>(g_frames);
        for (int c = 0; c < g_inputs; ++c) std::memcpy(g_copy.data() + c * half, g_buffers[c].buffers[index], half);
    }
    g_count.tick();
    if (g_outputReady) g_driver->outputReady();
    return nullptr;
}
void plain_switch(long index, ASIOBool direct) { copy_switch(nullptr, index, direct); }
void rate_changed(ASIOSampleRate) {}
long message(long selector, long value, void*, double*) {
    if (selector == 1) return value == 7 ? 1 : 0;  // kAsioSelectorSupported: only kAsioSupportsTimeInfo
    return selector == 7 ? 1 : 0;
}

double copy_only(long frames, int inputs, long switches) {
    g_count.switches = 0;
    g_frames = frames;
    g_inputs = inputs;
    g_copy.assign(4 * static_cast<std::size_t>(inputs) * static_cast<std::size_t>(frames), 0);
    const GUID clsid = KrSimClassGuid(kClass);
    IASIO* driver = nullptr;
    if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&driver)) != S_OK) {
        return -1;
    }
    double result = -1;
    static ASIOCallbacks callbacks = {&plain_switch, &rate_changed, &message, &copy_switch};
    g_driver = driver;
    if (driver->init(nullptr)) {
        g_outputReady = driver->outputReady() == 0;
        for (int c = 0; c < inputs; ++c) {
            g_buffers[c].isInput = 1;
            g_buffers[c].channelNum = c;
            g_buffers[c].buffers[0] = g_buffers[c].buffers[1] = nullptr;
        }
        if (driver->createBuffers(g_buffers, inputs, frames, &callbacks) == 0 && driver->start() == 0) {
            wait_for(switches);
            driver->stop();
            result = g_count.ns_per_switch();
        }
        driver->disposeBuffers();
    }
    driver->Release();
    return result;
}

struct Medians {
    double library, copy;
};

// The median of five runs of each host.
Medians medians(long frames, int inputs, unsigned format, long switches) {
    std::vector<double> copies, libraries;
    for (int run = 0; run < 5; ++run) {
        copies.push_back(copy_only(frames, inputs, switches));
        libraries.push_back(through_library(inputs, format, switches));
    }
    std::sort(copies.begin(), copies.end());
    std::sort(libraries.begin(), libraries.end());
    return {libraries[2], copies[2]};
}

void print_row(const char* type, int inputs, const char* format, long frames, const Medians& m) {
    const double period = frames * 1e9 / 96000.0;
    std::printf("%-11s %6d %7s %6ld %12.0f %12.0f %12.0f %16.4f\n", type, inputs, format, frames, m.library, m.copy,
                m.library - m.copy, (m.library - m.copy) / period * 100.0);
    std::fflush(stdout);
}

}  // namespace

int main() {
    KrSimApi api;
    if (!KrSimLoadApi(&api)) {
        std::fprintf(stderr, "the simulated driver is not registered in this prefix\n");
        return 1;
    }
    CoInitialize(nullptr);
    std::printf("%-11s %6s %7s %6s %12s %12s %12s %16s\n", "type", "inputs", "format", "frames", "library_ns",
                "copy_ns", "difference", "share_96k_%");
    const struct {
        long code;
        const char* name;
    } types[] = {{18, "Int32LSB"}, {19, "Float32LSB"}};
    for (const auto& type : types) {
        for (long frames : {64L, 1024L}) {
            if (!set_profile(api, type.code, frames)) return 1;
            const Medians m = medians(frames, 2, 0, kSwitches);
            print_row(type.name, 2, "16-bit", frames, m);
        }
    }
    std::printf("\nstreams of InitStream\n");
    const struct {
        unsigned code;
        const char* name;
    } formats[] = {{KRASIO_FORMAT_INT16, "16-bit"}, {KRASIO_FORMAT_INT24, "24-bit"}, {KRASIO_FORMAT_FLOAT32, "float"}};
    for (const auto& type : types) {
        for (int inputs : {2, 8, 64}) {
            if (!set_profile(api, type.code, 256, inputs, kStreamSwitches)) return 1;
            // Two inputs: Init's stream through the converter, beside Init's.
            if (inputs == 2) print_row(type.name, 2, "Init", 256, medians(256, 2, 0, kStreamSwitches));
            for (const auto& format : formats) {
                if ((inputs == 2) != (format.code == KRASIO_FORMAT_INT16)) continue;
                print_row(type.name, inputs, format.name, 256, medians(256, inputs, format.code, kStreamSwitches));
            }
        }
    }
    api.Reset();
    CoUninitialize();
    return 0;
}
