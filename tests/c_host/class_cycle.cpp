// The cycle of c_cycle.c through the class TKrAsio, with the same calls in
// the same order and the same output: the reference the C host's output is
// compared with.
#include <windows.h>
#include <objbase.h>

#include <memory>

#include "cycle_harness.h"
#include "krasio.h"

namespace {

// Drives one TKrAsio object through a fixed script of calls and prints every outcome, so that the
// text on stdout is the result to compare. Blocks travel from the driver through on_block or
// on_stream_block into the static capture passed as userData, and are checked only after
// StopCapture. The simulated driver runs on a stepped clock, so blocks come from harness_step and
// not from elapsed time. Each capture helper follows the order set up, reset the record, set the
// callback, start, step, stop, check. The device has to stay loaded until the check has read the
// simulator's history.
HarnessCapture capture;

void on_block(const unsigned char* block, long frames, void* userData) {
    harness_collect(static_cast<HarnessCapture*>(userData), block, frames);
}

void print_device(const char* what, int i, const KRASIO_DEVICE_INFO& d) {
    wchar_t id[40];
    StringFromGUID2(d.id, id, 40);
    harness_text("%s %d: ", what, i);
    harness_print_wide(d.name);
    harness_text(" ");
    harness_print_wide(id);
    harness_print("");
}

// Lists the devices with the wrapper filter on and off, then asks for names by index. Three
// drivers are registered, so index 3 lies past the end and shows how the call answers an index out
// of range.
void list(TKrAsio& asio) {
    KRASIO_DEVICE_INFO devices[8];
    wchar_t name[KRASIO_NAME_CHARS];
    harness_print("devices %d", asio.GetDevicesCount());
    for (int allow = 0; allow <= 1; ++allow) {
        const int n = asio.EnumerateDevices(devices, 8, allow != 0);
        harness_print("enumerate allowAsio4All=%d: %d", allow, n);
        for (int i = 0; i < n; ++i) print_device("device", i, devices[i]);
    }
    for (int i = 0; i <= 3; ++i) {
        // Emptied on each pass, so a call that writes nothing prints an empty name and not the one
        // before it.
        name[0] = 0;
        harness_text("name %d: %d ", i, asio.GetDeviceName(name, KRASIO_NAME_CHARS, i, true));
        harness_print_wide(name);
        harness_print("");
    }
    // Offers room for only 8 characters, less than "Sim Stereo" (10) or "ASIO4ALL v2" (11) needs,
    // to print the result and the text for a buffer that is too small.
    harness_text("short name: %d ", asio.GetDeviceName(name, 8, 0, true));
    harness_print_wide(name);
    harness_print("");
}

void probe(TKrAsio& asio, const wchar_t* deviceName) {
    // The record takes 132696 bytes, hence the heap. The parentheses zero it, so both counts are 0
    // and the loops below print nothing if the probe fills in nothing.
    std::unique_ptr<KRASIO_DEVICE_INFO_EX> info(new KRASIO_DEVICE_INFO_EX());
    lstrcpyW(info->device.name, deviceName);
    harness_print("probe: %d", asio.GetDeviceData(info.get(), 5000));
    for (unsigned k = 0; k < info->frequencyCount; ++k) harness_print("rate %u", info->frequencies[k]);
    for (unsigned k = 0; k < info->channelCount; ++k) {
        harness_text("channel %d ", info->channels[k].index);
        harness_print_wide(info->channels[k].name);
        harness_print("");
    }
}

// A mono capture passes -1 for one side, as in (-1, 1); stereo needs both channels to be 0 or
// higher.
void capture_blocks(TKrAsio& asio, int simClass, long left, long right, unsigned int rate, long blocks) {
    long bytes = 0;
    const bool stereo = left >= 0 && right >= 0;
    const bool ok = asio.Init(left, right, rate, &bytes);
    harness_print("init(%ld, %ld): %d, rate %u, bytes per block %ld", left, right, ok ? 1 : 0, rate, bytes);
    if (ok) {
        // -7 is no possible block size, so finding it unchanged afterwards shows that the repeated
        // Init left the output alone.
        long again = -7;
        const bool okAgain = asio.Init(left, right, rate, &again);
        harness_print("init again: %d, block size %s", okAgain ? 1 : 0, again == -7 ? "kept" : "changed");
    }
    harness_capture_reset(&capture, simClass, stereo ? 1 : 0);
    asio.SetCallback(&on_block, &capture);
    // The 0 is a literal and not a result of SetCallback; it keeps this line equal to the C
    // host's.
    harness_print("set callback: %d", 0);
    harness_print("start: %d", asio.StartCapture() ? 1 : 0);
    harness_print("steps: %ld", harness_step(simClass, blocks));
    asio.StopCapture();
    harness_print("stop: %d", 0);
    // Moves the channel in use to the left argument: (-1, 1) is checked as (1, -1), and (0, 1)
    // stays as it is.
    harness_check_pcm(&capture, left >= 0 ? left : right, left >= 0 ? right : -1);
}

HarnessStreamCapture streamCapture;

void on_stream_block(const unsigned char* block, long frames, void* userData) {
    harness_stream_collect(static_cast<HarnessStreamCapture*>(userData), block, frames);
}

void capture_stream(TKrAsio& asio) {
    KRASIO_STREAM_CONFIG config;
    KRASIO_STREAM_INFO info = {sizeof(KRASIO_STREAM_INFO), 0, 0, 0, 0};
    KRASIO_STREAM_INFO again = {sizeof(KRASIO_STREAM_INFO), 0, 0, 0, 0};
    // 50000 is not among the simulated rates (44100, 48000, 96000), so the printed info shows
    // which rate was settled on.
    harness_stream_config(&config, 50000);
    harness_print_stream("init stream", asio.InitStream(&config, &info) ? 1 : 0, &info);
    harness_print_stream("init stream again", asio.InitStream(&config, &again) ? 1 : 0, &again);
    // Only the format differs from the stream already set up, which isolates how InitStream
    // answers such a change.
    config.format = KRASIO_FORMAT_INT32;
    harness_print("init stream in another format: %d", asio.InitStream(&config, &again) ? 1 : 0);
    harness_stream_reset(&streamCapture);
    asio.SetCallback(&on_stream_block, &streamCapture);
    harness_print("set callback: %d", 0);
    harness_print("start: %d", asio.StartCapture() ? 1 : 0);
    harness_print("steps: %ld", harness_step(HARNESS_STEREO_CLASS, 6));
    asio.StopCapture();
    harness_print("stop: %d", 0);
    harness_check_stream(&streamCapture);
}

void reports(TKrAsio& asio, const char* when) {
    // The second member starts at 7 and the others at 0; all four are printed, so the line shows
    // whether the call overwrote it.
    KRASIO_CLOCK_JUMPS jumps = {0, 7, 0, 0};
    const int requests = asio.TakeDriverRequests();
    const int jumpsResult = asio.GetClockJumps(&jumps);
    harness_print_reports(when, requests, jumpsResult, &jumps);
}

void faulty_capture(TKrAsio& asio) {
    unsigned int rate = 44100;
    // The faults go into the mono driver's profile before Init and the start, and the four steps
    // below run past switches 1 and 2, where they are scripted.
    if (!harness_script_faults(HARNESS_MONO_CLASS)) harness_fail("fault profile");
    harness_print("init: %d", asio.Init(1, -1, rate, nullptr) ? 1 : 0);
    harness_capture_reset(&capture, HARNESS_MONO_CLASS, 0);
    asio.SetCallback(&on_block, &capture);
    harness_print("start: %d", asio.StartCapture() ? 1 : 0);
    harness_print("steps: %ld", harness_step(HARNESS_MONO_CLASS, 4));
    reports(asio, "while capturing");
    asio.StopCapture();
    harness_print("blocks %ld", capture.count);
    reports(asio, "after stop");
}

}  // namespace

int main() {
    if (!harness_begin()) return harness_end();
    {
        // The inner block destroys asio before harness_end unloads the simulator and removes the
        // registry view.
        TKrAsio asio(&harness_log);
        unsigned int rate = 48000;
        list(asio);
        probe(asio, HARNESS_STEREO_NAME);
        probe(asio, L"No Such Device");

        // Out of order on purpose: Init with no device loaded, and further down StartCapture
        // before Init, print how the class answers a missing step.
        harness_print("init without a device: %d", asio.Init(0, 1, rate, nullptr) ? 1 : 0);
        harness_print("load unknown: %d", asio.LoadDeviceByName(L"No Such Device") ? 1 : 0);
        harness_print("load stereo: %d", asio.LoadDeviceByName(HARNESS_STEREO_NAME) ? 1 : 0);
        harness_print("start before init: %d", asio.StartCapture() ? 1 : 0);
        capture_blocks(asio, HARNESS_STEREO_CLASS, 0, 1, 48000, 8);
        harness_print("start after stop: %d", asio.StartCapture() ? 1 : 0);
        capture_stream(asio);
        asio.ReleaseDevice();
        harness_print("release: %d", 0);

        const GUID mono = harness_class_id(HARNESS_MONO_CLASS);
        harness_print("load mono by id: %d", asio.LoadDeviceById(mono) ? 1 : 0);
        capture_blocks(asio, HARNESS_MONO_CLASS, -1, 1, 22050, 5);
        reports(asio, "after a clean capture");
        faulty_capture(asio);
        asio.ReleaseDevice();
        harness_print("release: %d", 0);
    }
    return harness_end();
}
