#include "session.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "capture_sink.h"
#include "console.h"
#include "devices.h"
#include "exit_codes.h"
#include "krasio.h"
#include "level_meter.h"
#include "library_log.h"
#include "stop_signal.h"
#include "text.h"
#include "wav_writer.h"

namespace krrec {
namespace {

enum class Stage { SettingUp, Configured, Running, Stopped, Done, Failed };

constexpr DWORD kPollMs = 50;
constexpr DWORD kStatusEveryMs = 250;
constexpr std::size_t kWriterChunkBytes = 64 * 1024;

// Shared by the main thread and the device thread. The device thread may be
// abandoned inside a hung driver call, so it holds its own reference.
struct DeviceControl {
    std::mutex lock;
    std::condition_variable changed;

    // Written by the device thread.
    Stage stage = Stage::SettingUp;
    std::string step = "reading the device list";  // what it is doing now
    DWORD stepStarted = GetTickCount();
    DWORD stepLimitMs = 0;  // 0: not timed
    int exitCode = kExitOk;
    std::string error;
    std::string deviceName;
    unsigned rate = 0;
    unsigned channels = 0;
    long blockFrames = 0;
    std::unique_ptr<CaptureSink> sink;

    // Written by the main thread.
    bool writerReady = false;
    bool stopRequested = false;

    void set_step(const std::string& what, DWORD limitMs) {
        std::lock_guard<std::mutex> guard(lock);
        step = what;
        stepStarted = GetTickCount();
        stepLimitMs = limitMs;
    }
    void set_stage(Stage next) {
        {
            std::lock_guard<std::mutex> guard(lock);
            stage = next;
            stepLimitMs = 0;
        }
        changed.notify_all();
    }
    void fail(int code, const std::string& text) {
        {
            std::lock_guard<std::mutex> guard(lock);
            exitCode = code;
            error = text;
            stage = Stage::Failed;
            stepLimitMs = 0;
        }
        changed.notify_all();
    }
};

void on_block(const unsigned char* block, long frames, void* userData) {
    static_cast<CaptureSink*>(userData)->accept(block, frames);
}

std::string library_reason() {
    const std::wstring text = library_log::last_error();
    return text.empty() ? std::string() : " (" + to_utf8(text) + ")";
}

bool has_channel(const std::vector<InputChannel>& channels, int index) {
    return std::any_of(channels.begin(), channels.end(), [index](const InputChannel& c) { return c.index == index; });
}

unsigned default_rate(const std::vector<unsigned>& rates) {
    for (unsigned preferred : {48000u, 44100u})
        if (std::find(rates.begin(), rates.end(), preferred) != rates.end()) return preferred;
    return rates.empty() ? 48000u : rates.back();
}

// The device thread: everything that touches the library instance.
void device_main(std::shared_ptr<DeviceControl> control, RecordOptions options) {
    DeviceControl& c = *control;
    const DWORD limit = options.timeoutMs;
    TKrAsio asio(&library_log::callback);

    const std::vector<DeviceEntry> devices = read_devices(asio);
    DeviceEntry device;
    std::string problem;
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

    const int left = options.left.value_or(probe.channels.front().index);
    if (!has_channel(probe.channels, left))
        return c.fail(kExitUsage, "input channel " + std::to_string(left) + " of " + name +
                                      " cannot be recorded; its input channels are: " + channel_list(probe.channels));
    int right = -1;
    if (options.right) {
        right = *options.right;
        if (!has_channel(probe.channels, right))
            return c.fail(kExitUsage, "input channel " + std::to_string(right) + " of " + name +
                                          " cannot be recorded; its input channels are: " +
                                          channel_list(probe.channels));
    } else if (!options.mono) {
        // The input after the left one, in the device's order; mono when none.
        auto at = std::find_if(probe.channels.begin(), probe.channels.end(),
                               [left](const InputChannel& ch) { return ch.index == left; });
        if (at != probe.channels.end() && ++at != probe.channels.end()) right = at->index;
    }

    const unsigned requested = options.rate.value_or(default_rate(probe.rates));
    unsigned rate = requested;
    long bytesPerBlock = 0;
    library_log::clear();
    c.set_step("loading its driver", limit);
    GUID id{};
    CLSIDFromString(device.clsid.c_str(), &id);
    if (!asio.LoadDeviceById(id))
        return c.fail(kExitFailed, "cannot open " + name + library_reason() +
                                       "; check that the device is connected and not used by another program");
    c.set_step("setting up the stream", limit);
    if (!asio.Init(left, right, rate, &bytesPerBlock) || bytesPerBlock <= 0)
        return c.fail(kExitFailed, "cannot set up recording from " + name + library_reason() +
                                       "; try other channels or another rate (it accepts " + rate_list(probe.rates) +
                                       " Hz)");
    if (options.rate && rate != requested) {
        const std::string refused = name + " refused " + std::to_string(requested) + " Hz; it accepts " +
                                    rate_list(probe.rates) + " Hz";
        if (options.exactRate)
            return c.fail(kExitUsage, refused + "; the rate actually set would be " + std::to_string(rate) +
                                          " Hz: pick one of those rates, or leave out --exact-rate");
        console::warning(refused + "; recording at " + std::to_string(rate) + " Hz, the rate actually set");
    }

    const unsigned channels = right >= 0 ? 2u : 1u;
    const long blockFrames = bytesPerBlock / static_cast<long>(2 * channels);
    const std::uint64_t frameLimit =
        options.seconds > 0 ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(options.seconds * rate)))
                            : 0;
    std::size_t ringFrames = options.ringBlocks > 0
                                 ? static_cast<std::size_t>(options.ringBlocks) * static_cast<std::size_t>(blockFrames)
                                 : std::max<std::size_t>(2u * rate, 8u * static_cast<std::size_t>(blockFrames));
    {
        std::unique_lock<std::mutex> guard(c.lock);
        c.rate = rate;
        c.channels = channels;
        c.blockFrames = blockFrames;
        c.sink = std::make_unique<CaptureSink>(2u * channels, ringFrames, frameLimit);
        c.stage = Stage::Configured;
        c.changed.notify_all();
        c.changed.wait(guard, [&c] { return c.writerReady || c.stopRequested; });
        if (c.stopRequested) {
            c.stage = Stage::Done;
            c.changed.notify_all();
            return;
        }
    }

    asio.SetCallback(&on_block, c.sink.get());
    c.set_step("starting capture", limit);
    if (!asio.StartCapture())
        return c.fail(kExitFailed, "cannot start recording from " + name + library_reason());
    c.set_stage(Stage::Running);

    {
        std::unique_lock<std::mutex> guard(c.lock);
        c.changed.wait(guard, [&c] { return c.stopRequested; });
    }
    c.set_step("stopping capture", limit);
    asio.StopCapture();
    c.set_stage(Stage::Stopped);
    c.set_step("closing the device", limit);
    asio.ReleaseDevice();
    // The instance is destroyed as this returns; Done follows.
}

void device_thread(std::shared_ptr<DeviceControl> control, RecordOptions options) {
    device_main(control, std::move(options));
    std::lock_guard<std::mutex> guard(control->lock);
    if (control->stage != Stage::Failed) control->stage = Stage::Done;
    control->changed.notify_all();
}

struct WriterShared {
    std::atomic<bool> finish{false};
    std::atomic<bool> failed{false};
    std::atomic<std::uint64_t> frames{0};  // frames in the file
};

void writer_main(CaptureSink& sink, WavWriter& wav, PeakMeter& meter, WriterShared& shared, unsigned delayMs) {
    const std::size_t frameBytes = sink.frame_bytes();
    std::size_t chunk = std::min(sink.ring().capacity(), kWriterChunkBytes);
    chunk = std::max(frameBytes, chunk - chunk % frameBytes);
    std::vector<unsigned char> buffer(chunk);
    for (;;) {
        // Read the flag first: whatever was queued before it was set is then
        // visible to the read below.
        const bool last = shared.finish.load(std::memory_order_acquire);
        const std::size_t n = sink.ring().read(buffer.data(), chunk);
        if (n > 0) {
            meter.add(buffer.data(), n / frameBytes);
            if (!shared.failed.load(std::memory_order_relaxed)) {
                if (!wav.write(buffer.data(), n)) shared.failed.store(true);
                shared.frames.store(wav.data_bytes() / frameBytes);
            }
            if (delayMs > 0) Sleep(delayMs);
            continue;
        }
        if (last) return;
        Sleep(5);
    }
}

// Waits until the device thread reaches `wanted` (or a later stage) or
// fails, and returns the stage it is in; or returns nothing, with `hungStep`
// set, when the device thread overran the time of its current step.
std::optional<Stage> await_stage(DeviceControl& c, Stage wanted, std::string& hungStep) {
    std::unique_lock<std::mutex> guard(c.lock);
    for (;;) {
        if (c.stage == Stage::Failed || static_cast<int>(c.stage) >= static_cast<int>(wanted)) return c.stage;
        if (c.stepLimitMs != 0 && GetTickCount() - c.stepStarted > c.stepLimitMs) {
            hungStep = c.step;
            return std::nullopt;
        }
        c.changed.wait_for(guard, std::chrono::milliseconds(kPollMs));
    }
}

std::string hang_text(const std::string& device, const std::string& step, unsigned timeoutMs) {
    const std::string who = device.empty() ? std::string("the device") : "'" + device + "'";
    return who + " did not answer within " + std::to_string(timeoutMs) + " ms while " + step +
           ": its driver hangs; check the device and its driver, or allow it longer with --timeout MS";
}

}  // namespace

int run_record(const RecordOptions& options) {
    library_log::set_streaming(options.verbose);
    const std::wstring path = to_wide(options.output);
    const std::wstring stopFile = to_wide(options.stopFile);
    if (!stopFile.empty() && GetFileAttributesW(stopFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
        console::error("the stop file " + options.stopFile + " exists already; remove it first");
        return kExitUsage;
    }

    WavWriter wav;
    if (!wav.create(path)) {
        console::error(wav.error() + "; choose a path in a folder that exists and that you can write to");
        return kExitFailed;
    }
    if (options.diskBytes > 0) wav.set_capacity_for_tests(options.diskBytes);

    stop_signal::install();
    stop_signal::watch_file(stopFile);
    struct Uninstall {
        ~Uninstall() { stop_signal::uninstall(); }
    } uninstall;

    auto control = std::make_shared<DeviceControl>();
    DeviceControl& c = *control;
    // Detached: a driver that hangs keeps this thread, and the program still ends.
    std::thread(device_thread, control, options).detach();

    std::string hungStep;
    const auto abandon = [&](const std::string& step) {
        wav.discard();
        std::string device;
        {
            std::lock_guard<std::mutex> guard(c.lock);
            device = c.deviceName;
        }
        console::error(hang_text(device, step, options.timeoutMs));
        return kExitHung;
    };
    const auto failed = [&]() {
        wav.discard();
        std::lock_guard<std::mutex> guard(c.lock);
        console::error(c.error);
        return c.exitCode;
    };

    const std::optional<Stage> configured = await_stage(c, Stage::Configured, hungStep);
    if (!configured) return abandon(hungStep);
    if (*configured == Stage::Failed) return failed();

    const unsigned rate = c.rate;
    const unsigned channels = c.channels;
    CaptureSink& sink = *c.sink;
    if (!wav.set_format(rate, channels)) {
        {
            std::lock_guard<std::mutex> guard(c.lock);
            c.stopRequested = true;
        }
        c.changed.notify_all();
        console::error(wav.error());
        wav.discard();
        return kExitFailed;
    }

    PeakMeter meter(channels);
    WriterShared shared;
    std::thread writer(writer_main, std::ref(sink), std::ref(wav), std::ref(meter), std::ref(shared),
                       options.writerDelayMs);
    const auto stop_writer = [&]() {
        shared.finish.store(true, std::memory_order_release);
        writer.join();
    };
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.writerReady = true;
    }
    c.changed.notify_all();

    const std::optional<Stage> running = await_stage(c, Stage::Running, hungStep);
    if (!running) {
        stop_writer();
        return abandon(hungStep);
    }
    if (*running == Stage::Failed) {
        stop_writer();
        return failed();
    }

    // Recording.
    int code = kExitOk;
    std::string problem;
    std::string why;  // empty: the duration was reached
    const DWORD started = GetTickCount();
    DWORD lastStatus = started;
    const auto progress = [&](bool recent) {
        Progress p;
        p.channels = channels;
        p.frames = shared.frames.load();
        p.lost = sink.lost();
        p.seconds = static_cast<double>(sink.delivered()) / rate;
        for (unsigned ch = 0; ch < channels; ++ch) p.peaks[ch] = recent ? meter.take_recent(ch) : meter.overall(ch);
        return p;
    };
    for (;;) {
        if (sink.limit_reached()) break;
        if (stop_signal::requested()) {
            why = stop_signal::reason();
            break;
        }
        if (shared.failed.load()) break;
        if (options.timeoutMs != 0 && sink.blocks() == 0 && GetTickCount() - started > options.timeoutMs) {
            code = kExitHung;
            problem = "'" + c.deviceName + "' started but delivered no audio within " +
                      std::to_string(options.timeoutMs) + " ms; check the device's clock source and its driver";
            break;
        }
        const DWORD now = GetTickCount();
        if (now - lastStatus >= kStatusEveryMs) {
            console::status(format_status(progress(true)));
            lastStatus = now;
        }
        Sleep(kPollMs);
    }

    // Stop: the driver first (after StopCapture no block arrives), then the
    // writer drains what is left in the ring, then the header is finished.
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.stopRequested = true;
    }
    c.changed.notify_all();
    const bool stopHung = !await_stage(c, Stage::Stopped, hungStep);
    stop_writer();
    const bool written = wav.finish();
    console::end_status();

    const Progress done = progress(false);
    console::out(format_summary(done, rate, options.output) + (why.empty() ? "" : "; stopped by " + why) + "\n");
    if (options.verbose)
        console::err("krasio: the driver delivered " + std::to_string(sink.delivered()) + " frames in " +
                     std::to_string(sink.blocks()) + " blocks of " + std::to_string(c.blockFrames));

    if (!written) {
        code = kExitFailed;
        problem = wav.error() + "; the " + std::to_string(done.frames) +
                  " frames written before it are in the file; free some space or choose another disk";
    } else if (stopHung) {
        code = kExitHung;
        problem = hang_text(c.deviceName, hungStep, options.timeoutMs) + "; the file holds what was recorded";
    } else if (code == kExitOk && done.lost > 0) {
        code = kExitLostFrames;
        char ringMs[32];
        std::snprintf(ringMs, sizeof ringMs, "%.0f", 1000.0 * sink.ring().capacity() / sink.frame_bytes() / rate);
        problem = std::to_string(done.lost) + " frames were lost: the file was not written fast enough to keep up (the buffer holds " +
                  ringMs + " ms); the recording has gaps; record to a faster disk";
    }
    if (!problem.empty()) console::error(problem);

    if (!stopHung && !await_stage(c, Stage::Done, hungStep))
        console::warning(hang_text(c.deviceName, hungStep, options.timeoutMs));
    return code;
}

}  // namespace krrec
