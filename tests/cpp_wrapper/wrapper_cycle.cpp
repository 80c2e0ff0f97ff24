// The cycle of tests/c_host/class_cycle.cpp through the C++ wrapper
// (krasio.hpp), with the same calls in the same order and the same output.
// Built as C++11 and as C++20.
#include <windows.h>
#include <objbase.h>

#include <cstdint>

#include "cycle_harness.h"
#include "krasio.hpp"

namespace {

// Shared by capture_blocks and faulty_capture, each of which resets it before use. The callbacks
// keep a reference to it and are not cleared after a stop, so it has to outlive the wrapper object
// in main.
HarnessCapture capture;

// The id buffer must hold the 38 characters of a braced GUID and its terminator, 39 in all;
// StringFromGUID2 writes nothing usable into a shorter one.
void print_device(const char* what, int i, const krasio::Device& d) {
    wchar_t id[40];
    StringFromGUID2(d.id, id, 40);
    harness_text("%s %d: ", what, i);
    harness_print_wide(d.name.c_str());
    harness_text(" ");
    harness_print_wide(id);
    harness_print("");
}

void list(krasio::Asio& asio) {
    harness_print("devices %d", asio.device_count());
    for (int allow = 0; allow <= 1; ++allow) {
        const std::vector<krasio::Device> devices = asio.devices(allow != 0);
        harness_print("enumerate allowAsio4All=%d: %d", allow, static_cast<int>(devices.size()));
        for (std::size_t i = 0; i < devices.size(); ++i) print_device("device", static_cast<int>(i), devices[i]);
    }
    // The range is fixed instead of following device_count(), so an index without a device can be
    // asked for too. The wrapper returns only the name, so an empty one is printed as -1.
    for (int i = 0; i <= 3; ++i) {
        const std::wstring name = asio.device_name(i, true);
        harness_text("name %d: %d ", i, name.empty() ? -1 : 0);
        harness_print_wide(name.c_str());
        harness_print("");
    }
    // A buffer shorter than the name: through the C handle the wrapper
    // exposes, as a host mixing both would.
    wchar_t shortName[8];
    // The size counts characters, not bytes. By the cut that fuzz_driver_name.cpp checks, a name
    // of 8 or more characters keeps its first 8 - 4 = 4, followed by "..." and the terminator.
    harness_text("short name: %d ", krasio_get_device_name(asio.handle(), shortName, 8, 0, 1));
    harness_print_wide(shortName);
    harness_print("");
}

// The loops do not depend on the result: a probe that fails prints -1 and then whatever rates and
// channels the returned data holds.
void probe(krasio::Asio& asio, const wchar_t* deviceName) {
    const krasio::DeviceData data = asio.probe(deviceName, 5000);
    harness_print("probe: %d", data ? 0 : -1);
    for (std::size_t k = 0; k < data.rates.size(); ++k) harness_print("rate %u", data.rates[k]);
    for (std::size_t k = 0; k < data.channels.size(); ++k) {
        harness_text("channel %d ", data.channels[k].index);
        harness_print_wide(data.channels[k].name.c_str());
        harness_print("");
    }
}

// A negative left or right means that side is not captured, so (0, 1) is stereo and (-1, 1) is
// mono from channel 1. The device must already be loaded, and simClass must name that same device,
// because harness_step drives the simulator by class.
void capture_blocks(krasio::Asio& asio, int simClass, int left, int right, unsigned int rate, long blocks) {
    const krasio::StreamFormat format = asio.init(left, right, rate);
    harness_print("init(%d, %d): %d, rate %u, bytes per block %d", left, right, format ? 1 : 0, format.rate,
                  format.bytesPerBlock);
    if (format) {
        // The wrapper reports the stream already set up.
        const krasio::StreamFormat again = asio.init(left, right, rate);
        harness_print("init again: %d, block size %s", again ? 1 : 0,
                      again.bytesPerBlock == format.bytesPerBlock && again.rate == format.rate ? "kept" : "changed");
    }
    // Reset before the callback is set and the stream starts, so blocks from an earlier capture
    // are not counted in this one.
    harness_capture_reset(&capture, simClass, format.channels == 2 ? 1 : 0);
    // Any callable: here a lambda holding the capture by reference.
    HarnessCapture& into = capture;
    asio.set_callback([&into](const std::int16_t* samples, int frames) {
        // Only the type of the pointer changes; the count stays in frames, so the collector relies
        // on the stereo flag given at reset to know a frame's size: 4 bytes for two 16-bit
        // channels, 2 for one.
        harness_collect(&into, reinterpret_cast<const unsigned char*>(samples), frames);
    });
    harness_print("set callback: %d", 0);
    harness_print("start: %d", asio.start_capture() ? 1 : 0);
    harness_print("steps: %ld", harness_step(simClass, blocks));
    asio.stop_capture();
    harness_print("stop: %d", 0);
    // The checker takes the captured channel first. For (-1, 1) this passes 1 and -1; for (0, 1)
    // it passes 0 and 1.
    harness_check_pcm(&capture, left >= 0 ? left : right, left >= 0 ? right : -1);
}

HarnessStreamCapture streamCapture;

// Rebuilds the C record from the wrapper's result, so the harness can print both alike. The
// initialisers are positional and must follow the record's field order, its own size first.
void print_stream(const char* what, const krasio::Stream& s) {
    KRASIO_STREAM_INFO info = {sizeof(KRASIO_STREAM_INFO), s.rate, s.framesPerBlock, s.bytesPerFrame, s.bytesPerBlock};
    harness_print_stream(what, s ? 1 : 0, &info);
}

// The harness's stream, from a record and (again) from a list; the blocks
// as bytes.
void capture_stream(krasio::Asio& asio) {
    KRASIO_STREAM_CONFIG config;
    harness_stream_config(&config, 50000);
    print_stream("init stream", asio.init_stream(config));
    // Copies only the first channelCount entries, the part of the fixed array that is in use.
    std::vector<int> channels(config.channels, config.channels + config.channelCount);
    print_stream("init stream again", asio.init_stream(krasio::SampleFormat::Int24, channels, 50000));
    // Asked while the Int24 stream is still set up; only the sample format differs.
    harness_print("init stream in another format: %d",
                  asio.init_stream(krasio::SampleFormat::Int32, channels, 50000) ? 1 : 0);
    harness_stream_reset(&streamCapture);
    HarnessStreamCapture& into = streamCapture;
    asio.set_raw_callback([&into](const unsigned char* block, int frames) { harness_stream_collect(&into, block, frames); });
    harness_print("set callback: %d", 0);
    harness_print("start: %d", asio.start_capture() ? 1 : 0);
    harness_print("steps: %ld", harness_step(HARNESS_STEREO_CLASS, 6));
    asio.stop_capture();
    harness_print("stop: %d", 0);
    harness_check_stream(&streamCapture);
}

void reports(krasio::Asio& asio, const char* when) {
    const int requests = asio.take_driver_requests();
    const KRASIO_CLOCK_JUMPS jumps = asio.clock_jumps();
    harness_print_reports(when, requests, 0, &jumps);
}

// Expects the mono device to be loaded. The faults are scripted before init, and the blocks are
// only counted, not compared with expected samples.
void faulty_capture(krasio::Asio& asio) {
    if (!harness_script_faults(HARNESS_MONO_CLASS)) harness_fail("fault profile");
    harness_print("init: %d", asio.init(1, -1, 44100) ? 1 : 0);
    harness_capture_reset(&capture, HARNESS_MONO_CLASS, 0);
    HarnessCapture& into = capture;
    asio.set_callback([&into](const std::int16_t* samples, int frames) {
        harness_collect(&into, reinterpret_cast<const unsigned char*>(samples), frames);
    });
    harness_print("start: %d", asio.start_capture() ? 1 : 0);
    harness_print("steps: %ld", harness_step(HARNESS_MONO_CLASS, 4));
    // Read before stop_capture and again after it, so the output shows both what a running stream
    // reports and what is left once it has stopped.
    reports(asio, "while capturing");
    asio.stop_capture();
    harness_print("blocks %ld", capture.count);
    reports(asio, "after stop");
}

}  // namespace

int main() {
    // If the harness cannot begin, no wrapper is created and harness_end alone decides the exit
    // status.
    if (!harness_begin()) return harness_end();
    {
        // The inner block destroys the wrapper before harness_end runs, so the lines logged by its
        // destruction still reach harness_log in time.
        krasio::Asio asio([](const wchar_t* message, krasio::LogLevel level) {
            harness_log(message, static_cast<int>(level), 0);
        });
        list(asio);
        probe(asio, HARNESS_STEREO_NAME);
        probe(asio, L"No Such Device");

        harness_print("init without a device: %d", asio.init(0, 1, 48000) ? 1 : 0);
        harness_print("load unknown: %d", asio.load_device(L"No Such Device") ? 1 : 0);
        harness_print("load stereo: %d", asio.load_device(HARNESS_STEREO_NAME) ? 1 : 0);
        harness_print("start before init: %d", asio.start_capture() ? 1 : 0);
        capture_blocks(asio, HARNESS_STEREO_CLASS, 0, 1, 48000, 8);
        // The device is still loaded and the callback still set here; only the capture was
        // stopped.
        harness_print("start after stop: %d", asio.start_capture() ? 1 : 0);
        capture_stream(asio);
        asio.release_device();
        harness_print("release: %d", 0);

        // Selects the device by class id instead of by name, after the stereo device has been
        // released.
        harness_print("load mono by id: %d", asio.load_device(harness_class_id(HARNESS_MONO_CLASS)) ? 1 : 0);
        capture_blocks(asio, HARNESS_MONO_CLASS, -1, 1, 22050, 5);
        reports(asio, "after a clean capture");
        faulty_capture(asio);
        asio.release_device();
        harness_print("release: %d", 0);
    }
    return harness_end();
}
