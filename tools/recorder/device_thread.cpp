/*
 * Takes one recording through its whole life on the device side. device_thread creates the library
 * instance, hands it to device_main and destroys it before reporting that it has finished.
 * device_main finds and probes the device, picks the inputs, loads the driver, sets up the stream
 * and builds the sink, then publishes these as Configured and waits for the writer or a stop
 * request. Capture then runs while a loop polls for driver requests. Results and errors travel
 * through DeviceControl under its lock, and set_step marks the driver work that a watchdog has to
 * time.
 */
#include "device_thread.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "advice.h"
#include "capture_sink.h"
#include "console.h"
#include "device_reset.h"
#include "devices.h"
#include "exit_codes.h"
#include "krasio.h"
#include "library_log.h"
#include "text.h"
#include "stream_setup.h"

namespace krrec {
namespace {

// The library's counters and requests, for the sink (on the driver's thread:
// both reads are lock-free and log nothing).
void read_reports(void* context, StreamCounters& out) {
    // The context is the library instance that device_main passes to the sink's watch().
    TKrAsio& asio = *static_cast<TKrAsio*>(context);
    KRASIO_CLOCK_JUMPS jumps{};
    KRASIO_HIDDEN_LOSSES hidden{};
    asio.GetClockJumps(&jumps);
    asio.GetHiddenLosses(&hidden);
    out.jumps = jumps.jumps;
    out.skipped = jumps.framesSkipped;
    out.repeated = jumps.framesRepeated;
    out.hiddenLosses = hidden.losses;
    out.hiddenFrames = hidden.framesLost;
}

int take_reported_requests(void* context) { return static_cast<TKrAsio*>(context)->TakeDriverRequests(); }

// Prefers 48000, then 44100, then the last rate in the list; an empty list gives 48000. With 22050
// and 96000 listed the result is 96000.
unsigned default_rate(const std::vector<unsigned>& rates) {
    for (unsigned preferred : {48000u, 44100u})
        if (std::find(rates.begin(), rates.end(), preferred) != rates.end()) return preferred;
    return rates.empty() ? 48000u : rates.back();
}

// The device thread: everything that touches the library instance.
void device_main(DeviceControl& c, TKrAsio& asio, const RecordOptions& options) {
    const DWORD limit = options.timeoutMs;

    const std::vector<DeviceEntry> devices = read_devices(asio);
    DeviceEntry device;
    std::string problem;
    // fail() stores the exit code and text and sets the stage to Failed; returning then lets
    // device_thread destroy the instance as on any other path.
    if (!resolve_device(devices, options.device, device, problem)) return c.fail(kExitUsage, problem);
    const std::string name = "'" + to_utf8(device.name) + "'";
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.deviceName = to_utf8(device.name);
    }

    // The probe has a time-out of its own; the watchdog is only a backstop.
    c.set_step("being probed", limit == 0 ? 0 : limit + 2000);
    const ProbeResult probe = probe_device(asio, device, limit);
    if (probe.status != ProbeStatus::Ok)
        return c.fail(probe.status == ProbeStatus::Hung ? kExitHung : kExitFailed,
                      probe_failure_text(probe, device, limit));

    // Any input the library takes: those the probe listed, and beyond a full
    // list the rest of the driver's own count.
    const std::string inputs = probe.inputCount >= 0 ? "; it has " + std::to_string(probe.inputCount) + " inputs" : "";
    const auto unusable = [&](int input) {
        return "input channel " + std::to_string(input) + " of " + name + " cannot be recorded" + inputs +
               "; its input channels are: " + input_list(probe);
    };
    StreamChoice choice;
    choice.format = options.format;
    // Inputs by --channels, or another format than 16-bit: the stream set-up.
    choice.byInput = !options.channels.empty() || options.format != SampleFormat::Int16;
    if (!options.channels.empty()) {
        for (int input : options.channels)
            if (!input_selectable(probe, input)) return c.fail(kExitUsage, unusable(input));
        choice.inputs = options.channels;
    } else {
        // Without --channels the left input defaults to the first one the probe listed. The right
        // one is an explicit choice, or the next input unless mono was asked for; -1 leaves a
        // single channel.
        const int left = options.left.value_or(probe.channels.front().index);
        if (!input_selectable(probe, left)) return c.fail(kExitUsage, unusable(left));
        int right = -1;
        if (options.right) {
            right = *options.right;
            if (!input_selectable(probe, right)) return c.fail(kExitUsage, unusable(right));
        } else if (!options.mono) {
            // The input after the left one, in the device's order; mono when none.
            right = next_input(probe, left);
        }
        choice.inputs = {left};
        if (right >= 0) choice.inputs.push_back(right);
    }

    // A stop request is looked at between steps, since a driver call cannot be interrupted.
    // Returning here is no failure: the stage ends as Done.
    if (c.stop_before_start()) return;
    const unsigned requested = options.rate.value_or(default_rate(probe.rates));
    unsigned rate = requested;
    long blockFrames = 0;
    library_log::clear();
    c.set_step("loading its driver", limit);
    GUID id{};
    CLSIDFromString(device.clsid.c_str(), &id);
    if (!asio.LoadDeviceById(id))
        return c.fail(kExitFailed, "cannot open " + name + library_log::reason() +
                                       "; check that the device is connected and not used by another program");
    if (c.stop_before_start()) return;
    c.set_step("setting up the stream", limit);
    // rate goes in as the wish and comes back as what the device really runs at; later
    // calculations use that value. blockFrames is filled in here too.
    if (!set_up_stream(asio, choice, rate, blockFrames))
        return c.fail(kExitFailed, "cannot set up recording from " + name + library_log::reason() +
                                       "; try other channels or another rate (it accepts " + rate_list(probe.rates) +
                                       " Hz)");
    // Only a rate given by the user is held against the result; a default that the device replaced
    // is accepted without a message.
    if (options.rate && rate != requested) {
        const std::string refused = name + " refused " + std::to_string(requested) + " Hz; it accepts " +
                                    rate_list(probe.rates) + " Hz";
        if (options.exactRate)
            return c.fail(kExitUsage, refused + "; the rate actually set would be " + std::to_string(rate) +
                                          " Hz: pick one of those rates, or leave out --exact-rate");
        console::warning(refused + "; recording at " + std::to_string(rate) + " Hz, the rate actually set");
    }

    const unsigned channels = choice.channels();
    const std::size_t frameBytes = choice.frame_bytes();
    std::uint64_t frameLimit = 0;
    if (options.seconds > 0) {
        // --seconds is exact: round(S x rate) frames, at least one. A file
        // past 4 GiB becomes RF64, so only the count itself is bounded.
        constexpr double kMostFrames = 1e15;  // some 650 years at 48000 Hz
        // 0.5 s at 44100 Hz gives 22050 frames. The bounds are checked on the double, before the
        // conversion to an integer. A frameLimit left at 0 means no --seconds limit was set.
        const double frames = std::round(options.seconds * rate);
        if (frames < 1)
            return c.fail(kExitUsage, "--seconds " + options.secondsText + " is shorter than one frame at " +
                                          std::to_string(rate) + " Hz; give at least " +
                                          seconds_text(1.0 / rate, true) + " s");
        if (frames > kMostFrames)
            return c.fail(kExitUsage, "--seconds " + options.secondsText + " is too long: give at most " +
                                          seconds_text(kMostFrames / rate, false) + " s at " + std::to_string(rate) +
                                          " Hz");
        frameLimit = static_cast<std::uint64_t>(frames);
    }
    // By default the ring holds two seconds or eight blocks, whichever is more: at 48000 Hz with
    // 512-frame blocks, 96000 frames against 4096. With --ring-blocks 16 it would be 8192.
    const std::size_t ringFrames = options.ringBlocks > 0
                                       ? static_cast<std::size_t>(options.ringBlocks) * static_cast<std::size_t>(blockFrames)
                                       : std::max<std::size_t>(2u * rate, 8u * static_cast<std::size_t>(blockFrames));
    std::unique_ptr<CaptureSink> sink;
    try {
        sink = std::make_unique<CaptureSink>(frameBytes, ringFrames, frameLimit);
    } catch (const std::bad_alloc&) {
        return c.fail(kExitFailed, "not enough memory for a buffer of " + std::to_string(ringFrames) +
                                       " frames; give a smaller --ring-blocks");
    }
    if (c.stop_before_start()) return;
    {
        // The results and the Configured stage are published under one lock, so the main thread
        // cannot see the stage without the data. The wait releases the lock, and its predicate
        // also covers a request made before the wait began.
        std::unique_lock<std::mutex> guard(c.lock);
        c.rate = rate;
        c.channels = channels;
        c.stream = choice;
        c.blockFrames = blockFrames;
        c.sink = std::move(sink);
        c.stage = Stage::Configured;
        c.changed.notify_all();
        c.changed.wait(guard, [&c] { return c.writerReady || c.stopRequested; });
        // Checked after the wait because a stop wins even when the writer is ready as well;
        // capture has not started yet.
        if (c.stopRequested) return;
    }

    // Blocks after a buffer-size change are not the stream until the reset.
    c.sink->watch({&asio, &read_reports, &take_reported_requests, KRASIO_REQUEST_BUFFER_SIZE});
    // The sink must be watching and the callback attached before StartCapture, because the driver
    // may deliver blocks from its own thread at once.
    asio.SetCallback(&on_block, c.sink.get());
    c.set_step("starting capture", limit);
    if (!asio.StartCapture())
        return c.fail(kExitFailed, "cannot start recording from " + name + library_log::reason());
    c.set_stage(Stage::Running);

    // Keeps the rate actually set, not the requested one, so that a reset is compared with what
    // the file holds.
    const RunningStream stream{id, name, choice, rate};
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(c.lock);
            // A stop request wakes the wait early and leaves the loop; otherwise it times out
            // after kPollMs and the driver's requests are polled.
            if (c.changed.wait_for(guard, std::chrono::milliseconds(kPollMs), [&c] { return c.stopRequested; }))
                break;
        }
        // The data callback takes them too (to drop blocks at once).
        const int requests = asio.TakeDriverRequests() | c.sink->take_requests();
        if (requests == 0) continue;
        // The duration was reached: the stop follows, no reset is worth it.
        if (c.sink->limit_reached()) continue;
        if ((requests & KRASIO_REQUEST_RESYNC) != 0) c.note(name + " asked for a resync; the recording goes on");
        if ((requests & KRASIO_REQUEST_LATENCIES_CHANGED) != 0)
            c.note(name + " reported changed latencies; the recording goes on");
        // A reset request (also what a changed buffer size or rate needs):
        // stop, close, reopen, set up the same stream again and resume.
        if ((requests & (KRASIO_REQUEST_RESET | KRASIO_REQUEST_BUFFER_SIZE | KRASIO_REQUEST_RATE_CHANGED)) != 0 &&
            !reset_and_resume(c, asio, stream, limit, requests))
            return;
    }
    c.set_step("stopping capture", limit);
    asio.StopCapture();
    // Stopped is announced before the release, so the end of capture is known even if closing the
    // driver hangs. set_stage also switches the step timer off, and the next set_step turns it on
    // again.
    c.set_stage(Stage::Stopped);
    c.set_step("closing the device", limit);
    asio.ReleaseDevice();
}

}  // namespace

void device_thread(std::shared_ptr<DeviceControl> control, RecordOptions options) {
    DeviceControl& c = *control;
    {
        std::unique_ptr<TKrAsio> asio = std::make_unique<TKrAsio>(&library_log::callback);
        device_main(c, *asio, options);
        // Destroying the instance may call into the driver, so it gets a timed step and happens
        // before finished is set.
        c.set_step("closing the device", options.timeoutMs);
        asio.reset();
    }
    std::lock_guard<std::mutex> guard(c.lock);
    // Failed is kept for the main thread to report. A recording that ended on the device's side
    // becomes Done too, but stays recognisable by endedRunning.
    if (c.stage != Stage::Failed) c.stage = Stage::Done;
    c.finished = true;
    c.stepLimitMs = 0;
    c.changed.notify_all();
}

}  // namespace krrec
