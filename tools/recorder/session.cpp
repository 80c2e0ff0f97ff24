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
#include "json.h"
#include "krasio.h"
#include "level_meter.h"
#include "library_log.h"
#include "process_end.h"
#include "stop_signal.h"
#include "stream_report.h"
#include "text.h"
#include "wav_format.h"
#include "wav_writer.h"

namespace krrec {
namespace {

enum class Stage { SettingUp, Configured, Running, Stopped, Done, Failed };

constexpr DWORD kPollMs = 50;
constexpr DWORD kStatusEveryMs = 250;
constexpr std::size_t kWriterChunkBytes = 64 * 1024;
// After Ctrl+C (or another console event) a driver step has this long to
// return before the program gives up on it and ends.
constexpr DWORD kStopGraceMs = 2000;
// The stall limit when --stall-timeout is not given: this long, or ten
// block periods when they are longer.
constexpr DWORD kDefaultStallMs = 2000;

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
    bool finished = false;      // the library instance is gone; the thread is ending
    // While running: driver requests and what came of them.
    bool resetting = false;     // stopping, reloading and restarting after a reset request
    bool endedRunning = false;  // the recording ended on the device's side (exitCode, error)
    unsigned resets = 0;        // resets done, the recording resumed after each
    std::uint64_t gapFrames = 0;  // frames' worth of time without capture during them
    std::vector<std::string> notes;  // requests worth telling the user, for the main thread to print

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
    // Device thread, between steps: whether the main thread asked it to
    // stop; then it gives up before the start.
    bool stop_before_start() {
        std::lock_guard<std::mutex> guard(lock);
        return stopRequested;
    }
    // Device thread: a message for the user, printed by the main thread.
    void note(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        notes.push_back(text);
    }
    // Device thread: the recording ended on the device's side while running.
    void end_running(int code, const std::string& text) {
        {
            std::lock_guard<std::mutex> guard(lock);
            exitCode = code;
            error = text;
            endedRunning = true;
            resetting = false;
            stage = Stage::Stopped;
            stepLimitMs = 0;
        }
        changed.notify_all();
    }
    void request_stop() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopRequested = true;
        }
        changed.notify_all();
    }
};

void on_block(const unsigned char* block, long frames, void* userData) {
    static_cast<CaptureSink*>(userData)->accept(block, frames);
}

// The library's counters and requests, for the sink (on the driver's thread:
// both reads are lock-free and log nothing).
void read_reports(void* context, StreamCounters& out) {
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

std::string library_reason() {
    const std::wstring text = library_log::last_error();
    return text.empty() ? std::string() : " (" + to_utf8(text) + ")";
}

unsigned default_rate(const std::vector<unsigned>& rates) {
    for (unsigned preferred : {48000u, 44100u})
        if (std::find(rates.begin(), rates.end(), preferred) != rates.end()) return preferred;
    return rates.empty() ? 48000u : rates.back();
}

// Seconds for a message: rounded up to the microsecond (a shortest
// duration) or down to the millisecond (a longest one).
std::string seconds_text(double seconds, bool roundUp) {
    char text[48];
    if (roundUp)
        std::snprintf(text, sizeof text, "%.6f", std::ceil(seconds * 1e6) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.3f", std::floor(seconds * 1e3) / 1e3);
    return text;
}

// What a reset must set up again, as it was.
struct RunningStream {
    GUID id;
    std::string name;  // quoted, for messages
    int left;
    int right;
    unsigned rate;
    unsigned channels;
};

const char* request_words(int requests) {
    if ((requests & KRASIO_REQUEST_RESET) != 0) return "asked for a reset";
    if ((requests & KRASIO_REQUEST_BUFFER_SIZE) != 0) return "changed its buffer size";
    return "reported a change of its sample rate";
}

// Device thread, on a reset request while recording: stop, close, reopen,
// set up the same channels at the same rate and resume into the same sink.
// Returns false when the recording cannot go on (end_running() says why);
// the capture is then stopped.
bool restart(DeviceControl& c, TKrAsio& asio, const RunningStream& s, DWORD limit, int requests) {
    const std::string why = s.name + " " + request_words(requests);
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.resetting = true;
    }
    c.set_step("stopping capture for its reset", limit);
    asio.StopCapture();
    std::unique_lock<std::mutex> guard(c.lock);
    CaptureSink* sink = c.sink.get();
    guard.unlock();
    // The gap: from the last block before the stop to the restart (a paced
    // driver's first block then follows one block period later, as any).
    const std::int64_t lastBlockNs = sink->last_block_ns();
    c.set_step("closing the device for its reset", limit);
    asio.ReleaseDevice();
    library_log::clear();
    c.set_step("reopening its driver after its reset", limit);
    if (!asio.LoadDeviceById(s.id)) {
        c.end_running(kExitFailed, why + "; after it the driver could not be opened again" + library_reason() +
                                       "; the recording stopped there and the file holds what was recorded before");
        return false;
    }
    c.set_step("setting up the stream after its reset", limit);
    unsigned rate = s.rate;
    long bytesPerBlock = 0;
    if (!asio.Init(s.left, s.right, rate, &bytesPerBlock) || bytesPerBlock <= 0) {
        c.end_running(kExitFailed, why + "; after it the same channels cannot be set up again" + library_reason() +
                                       "; the recording stopped there and the file holds what was recorded before");
        return false;
    }
    if (rate != s.rate) {
        c.end_running(kExitFailed, why + "; after it the device runs at " + std::to_string(rate) + " Hz instead of " +
                                       std::to_string(s.rate) +
                                       " Hz, and a WAV file has one rate: the recording stopped there and the file "
                                       "holds what was recorded at " + std::to_string(s.rate) + " Hz");
        return false;
    }
    asio.SetCallback(&on_block, sink);
    sink->resume();
    c.set_step("restarting capture after its reset", limit);
    if (!asio.StartCapture()) {
        c.end_running(kExitFailed, why + "; after it capture could not be started again" + library_reason() +
                                       "; the recording stopped there and the file holds what was recorded before");
        return false;
    }
    const std::int64_t nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const std::uint64_t gap =
        lastBlockNs > 0 && nowNs > lastBlockNs
            ? static_cast<std::uint64_t>(std::llround(static_cast<double>(nowNs - lastBlockNs) * 1e-9 * s.rate))
            : 0;
    guard.lock();
    c.resetting = false;
    c.resets += 1;
    c.gapFrames += gap;
    c.blockFrames = bytesPerBlock / static_cast<long>(2 * s.channels);
    c.stepLimitMs = 0;
    c.notes.push_back(why + "; the driver was reset and the recording resumed after a gap of about " +
                      std::to_string(gap) + " frames");
    return true;
}

// The device thread: everything that touches the library instance.
void device_main(DeviceControl& c, TKrAsio& asio, const RecordOptions& options) {
    const DWORD limit = options.timeoutMs;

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

    // Any input Init takes: those the probe listed, and beyond a full list
    // the rest of the driver's own count.
    const int left = options.left.value_or(probe.channels.front().index);
    const std::string inputs = probe.inputCount >= 0 ? "; it has " + std::to_string(probe.inputCount) + " inputs" : "";
    if (!input_selectable(probe, left))
        return c.fail(kExitUsage, "input channel " + std::to_string(left) + " of " + name +
                                      " cannot be recorded" + inputs + "; its input channels are: " + input_list(probe));
    int right = -1;
    if (options.right) {
        right = *options.right;
        if (!input_selectable(probe, right))
            return c.fail(kExitUsage, "input channel " + std::to_string(right) + " of " + name +
                                          " cannot be recorded" + inputs + "; its input channels are: " +
                                          input_list(probe));
    } else if (!options.mono) {
        // The input after the left one, in the device's order; mono when none.
        right = next_input(probe, left);
    }

    if (c.stop_before_start()) return;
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
    if (c.stop_before_start()) return;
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
    std::uint64_t frameLimit = 0;
    if (options.seconds > 0) {
        // --seconds is exact: round(S x rate) frames, at least one, and no
        // more than a WAV file holds.
        const std::uint64_t maxFrames = wav_max_data_bytes(channels) / (2u * channels);
        const double frames = std::round(options.seconds * rate);
        if (frames < 1)
            return c.fail(kExitUsage, "--seconds " + options.secondsText + " is shorter than one frame at " +
                                          std::to_string(rate) + " Hz; give at least " +
                                          seconds_text(1.0 / rate, true) + " s");
        if (frames > static_cast<double>(maxFrames))
            return c.fail(kExitUsage, "--seconds " + options.secondsText + " would pass the 4 GiB limit of a WAV file at " +
                                          std::to_string(rate) + " Hz " + (channels == 2 ? "stereo" : "mono") +
                                          "; the longest recording that fits is " +
                                          seconds_text(static_cast<double>(maxFrames) / rate, false) + " s");
        frameLimit = static_cast<std::uint64_t>(frames);
    }
    const std::size_t ringFrames = options.ringBlocks > 0
                                       ? static_cast<std::size_t>(options.ringBlocks) * static_cast<std::size_t>(blockFrames)
                                       : std::max<std::size_t>(2u * rate, 8u * static_cast<std::size_t>(blockFrames));
    std::unique_ptr<CaptureSink> sink;
    try {
        sink = std::make_unique<CaptureSink>(2u * channels, ringFrames, frameLimit);
    } catch (const std::bad_alloc&) {
        return c.fail(kExitFailed, "not enough memory for a buffer of " + std::to_string(ringFrames) +
                                       " frames; give a smaller --ring-blocks");
    }
    if (c.stop_before_start()) return;
    {
        std::unique_lock<std::mutex> guard(c.lock);
        c.rate = rate;
        c.channels = channels;
        c.blockFrames = blockFrames;
        c.sink = std::move(sink);
        c.stage = Stage::Configured;
        c.changed.notify_all();
        c.changed.wait(guard, [&c] { return c.writerReady || c.stopRequested; });
        if (c.stopRequested) return;
    }

    // Blocks after a buffer-size change are not the stream until the reset.
    c.sink->watch({&asio, &read_reports, &take_reported_requests, KRASIO_REQUEST_BUFFER_SIZE});
    asio.SetCallback(&on_block, c.sink.get());
    c.set_step("starting capture", limit);
    if (!asio.StartCapture())
        return c.fail(kExitFailed, "cannot start recording from " + name + library_reason());
    c.set_stage(Stage::Running);

    const RunningStream stream{id, name, left, right, rate, channels};
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(c.lock);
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
            !restart(c, asio, stream, limit, requests))
            return;
    }
    c.set_step("stopping capture", limit);
    asio.StopCapture();
    c.set_stage(Stage::Stopped);
    c.set_step("closing the device", limit);
    asio.ReleaseDevice();
}

// The device thread. The library instance lives here; its destruction (which
// closes the driver on every path) is a timed step of its own.
void device_thread(std::shared_ptr<DeviceControl> control, RecordOptions options) {
    DeviceControl& c = *control;
    {
        std::unique_ptr<TKrAsio> asio = std::make_unique<TKrAsio>(&library_log::callback);
        device_main(c, *asio, options);
        c.set_step("closing the device", options.timeoutMs);
        asio.reset();
    }
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.stage != Stage::Failed) c.stage = Stage::Done;
    c.finished = true;
    c.stepLimitMs = 0;
    c.changed.notify_all();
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
            if (!shared.failed.load(std::memory_order_relaxed)) {
                const std::uint64_t before = wav.data_bytes();
                if (!wav.write(buffer.data(), n)) shared.failed.store(true);
                // The peaks are those of the frames in the file.
                meter.add(buffer.data(), static_cast<std::size_t>((wav.data_bytes() - before) / frameBytes));
                shared.frames.store(wav.data_bytes() / frameBytes);
            }
            if (delayMs > 0) Sleep(delayMs);
            continue;
        }
        if (last) return;
        Sleep(5);
    }
}

// Waits until `reached` holds for the device thread (checked under its
// lock). Returns false, with `hungStep` set, when the device thread overran
// the time limit of its current step, or when a stop request (Ctrl+C, the
// stop file) came during the step and the step has not returned
// kStopGraceMs later.
// A stop request that arrives meanwhile is passed on to the device thread.
// A step the device thread did not return from, and whether it was given up
// because of a stop request (rather than its time limit).
struct Hang {
    std::string step;
    bool afterStop = false;
};

template <typename Reached>
bool await_device(DeviceControl& c, Reached reached, Hang& hungStep) {
    bool passedOn = false;
    std::unique_lock<std::mutex> guard(c.lock);
    for (;;) {
        if (reached()) return true;
        const DWORD now = GetTickCount();
        const bool overrun = c.stepLimitMs != 0 && now - c.stepStarted > c.stepLimitMs;
        // A step with a time limit of its own keeps it for a request made
        // before it began (a slow teardown still gets its --timeout); one
        // without is given up the grace after it began.
        if (overrun || stop_signal::stop_request_overdue(c.stepStarted + 1, kStopGraceMs, c.stepLimitMs == 0)) {
            hungStep = {c.step, !overrun};
            return false;
        }
        if (!passedOn && stop_signal::requested()) {
            c.stopRequested = true;
            c.changed.notify_all();
            passedOn = true;
        }
        c.changed.wait_for(guard, std::chrono::milliseconds(kPollMs));
    }
}

// Waits until the device thread reaches `wanted` (or a later stage) or
// fails; see await_device.
bool await_stage(DeviceControl& c, Stage wanted, Hang& hungStep) {
    return await_device(
        c, [&c, wanted] { return c.stage == Stage::Failed || c.finished || static_cast<int>(c.stage) >= static_cast<int>(wanted); },
        hungStep);
}

std::string hang_text(const std::string& device, const Hang& hang, unsigned timeoutMs) {
    const std::string who = device.empty() ? std::string("the device") : "'" + device + "'";
    if (hang.afterStop)
        return who + " did not return within " + std::to_string(kStopGraceMs) + " ms of the stop request while " +
               hang.step + ": its driver hangs; check the device and its driver";
    return who + " did not answer within " + std::to_string(timeoutMs) + " ms while " + hang.step +
           "; its driver may be slow (waiting for a sound server or the device): allow it longer with --timeout MS, "
           "and check the device and its driver";
}

std::string write_error_advice(const WavWriter& wav, std::uint64_t frames, unsigned rate, unsigned channels) {
    const std::string kept = "; the " + std::to_string(frames) + " frames written before it are in the file";
    switch (wav.error_kind()) {
        case WriteError::SizeLimit:
            return kept + "; record shorter parts with --seconds (at most " +
                   seconds_text(static_cast<double>(wav_max_data_bytes(channels) / (2u * channels)) / rate, false) +
                   " s at this rate and layout) and start the next one after it";
        case WriteError::DiskFull: return kept + "; free some space or record to another disk";
        case WriteError::Other:
        case WriteError::None: break;
    }
    return kept + "; check the disk, or record to another one";
}

// The folder part of a path, "" when it has none.
std::wstring folder_of(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) + L"." : L"";
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// The device thread, joined when it ends and left alone (detached) when it
// is stuck in a driver call that does not return: then the objects it can
// still reach are kept alive by its own references, and the process ends
// without waiting for it.
class DeviceThread {
public:
    DeviceThread(std::shared_ptr<DeviceControl> control, const RecordOptions& options)
        : control_(control), thread_(device_thread, control, options) {}
    ~DeviceThread() {
        if (thread_.joinable()) thread_.detach();
    }
    // Waits for the thread to end (its closing step timed as any other) and
    // joins it; false, with hungStep set, when it is stuck.
    bool finish(Hang& hungStep) {
        if (!thread_.joinable()) return true;
        DeviceControl& c = *control_;
        if (!await_device(c, [&c] { return c.finished; }, hungStep)) {
            thread_.detach();
            mark_thread_left_behind();
            return false;
        }
        thread_.join();
        return true;
    }
    void abandon() {
        if (!thread_.joinable()) return;
        thread_.detach();
        mark_thread_left_behind();
    }

private:
    std::shared_ptr<DeviceControl> control_;
    std::thread thread_;
};

}  // namespace

int run_record(const RecordOptions& options) {
    library_log::set_streaming(options.verbose);
    const std::wstring path = to_wide(options.output);
    const std::wstring stopFile = to_wide(options.stopFile);
    if (!stopFile.empty()) {
        if (GetFileAttributesW(stopFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
            console::error("the stop file " + options.stopFile + " exists already; remove it first");
            return kExitUsage;
        }
        const std::wstring folder = folder_of(stopFile);
        const DWORD attributes = GetFileAttributesW(folder.empty() ? L"." : folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            console::error("the folder of the stop file " + options.stopFile +
                           " does not exist, so the file could never appear there; give a path in a folder that exists");
            return kExitUsage;
        }
    }

    WavWriter wav;
    if (!wav.create(path)) {
        console::error(wav.error());
        return kExitFailed;
    }
    if (options.diskBytes > 0) wav.set_capacity_for_tests(options.diskBytes);
    if (options.wavLimitBytes > 0) wav.set_size_limit_for_tests(options.wavLimitBytes);

    stop_signal::install();
    stop_signal::watch_file(stopFile);
    struct Uninstall {
        ~Uninstall() { stop_signal::uninstall(); }
    } uninstall;

    auto control = std::make_shared<DeviceControl>();
    DeviceControl& c = *control;
    c.stepLimitMs = options.timeoutMs;  // reading the device list
    DeviceThread device(control, options);

    const auto device_name = [&c]() {
        std::lock_guard<std::mutex> guard(c.lock);
        return c.deviceName;
    };
    Hang hungStep;
    // The device thread is stuck in a driver call: report it, leave it.
    const auto abandon = [&](const Hang& step) {
        device.abandon();
        console::error(hang_text(device_name(), step, options.timeoutMs));
        if (stop_signal::reason() == "stop file") stop_signal::remove_stop_file();
        return kExitHung;
    };
    // It ended before the start: a failure, or a stop request.
    const auto ended_early = [&]() {
        wav.discard();
        Hang closing;
        const bool closed = device.finish(closing);
        int code = kExitFailed;
        {
            std::lock_guard<std::mutex> guard(c.lock);
            if (c.stage == Stage::Failed) {
                console::error(c.error);
                code = c.exitCode;
            } else {
                console::error("stopped by " + stop_signal::reason() + " before the recording started; nothing was recorded and " +
                               options.output + " was not touched");
            }
        }
        if (stop_signal::reason() == "stop file") stop_signal::remove_stop_file();
        if (!closed) console::warning(hang_text(device_name(), closing, options.timeoutMs));
        return code;
    };

    const auto stage_now = [&c]() {
        std::lock_guard<std::mutex> guard(c.lock);
        return c.stage;
    };
    if (!await_stage(c, Stage::Configured, hungStep)) {
        wav.discard();
        return abandon(hungStep);
    }
    if (stage_now() != Stage::Configured) return ended_early();

    const unsigned rate = c.rate;
    const unsigned channels = c.channels;
    CaptureSink& sink = *c.sink;
    if (!wav.set_format(rate, channels)) {
        c.request_stop();
        console::error(wav.error());
        wav.discard();
        Hang closing;
        device.finish(closing);
        return kExitFailed;
    }

    PeakMeter meter(channels);
    WriterShared shared;
    std::thread writer(writer_main, std::ref(sink), std::ref(wav), std::ref(meter), std::ref(shared),
                       options.writerDelayMs);
    const auto stop_writer = [&]() {
        if (!writer.joinable()) return;
        shared.finish.store(true, std::memory_order_release);
        writer.join();
    };
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.writerReady = true;
    }
    c.changed.notify_all();

    if (!await_stage(c, Stage::Running, hungStep)) {
        // Whatever the driver delivered before it hung is kept.
        stop_writer();
        wav.finish();
        return abandon(hungStep);
    }
    // Failed or given up before the start; a recording the device side
    // ended already (Stopped) is handled by the loop below.
    if (const Stage now = stage_now(); now == Stage::Failed || now == Stage::Done) {
        stop_writer();
        return ended_early();
    }

    // Recording.
    int code = kExitOk;
    std::string problem;
    std::string why;  // what stopped it (stop_signal::reason()); empty: the duration was reached
    std::string stallNote;
    bool runHung = false;  // a step of the device thread (a reset) overran its time while recording
    // The block size as Init set it; the device thread may already be
    // re-initialising after a reset, so it is read under the lock.
    const long blockFrames = [&] {
        std::lock_guard<std::mutex> guard(c.lock);
        return c.blockFrames;
    }();
    const DWORD stallMs = options.stallMs.value_or(std::max<DWORD>(
        kDefaultStallMs, static_cast<DWORD>(10ull * static_cast<unsigned long long>(blockFrames) * 1000ull / rate)));
    const DWORD started = GetTickCount();
    DWORD lastStatus = started;
    std::uint64_t blocksSeen = 0;
    DWORD lastBlockAt = started;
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
        const DWORD now = GetTickCount();
        const std::uint64_t blocks = sink.blocks();
        if (blocks != blocksSeen) {
            blocksSeen = blocks;
            lastBlockAt = now;
        }
        {
            // The device thread's side: what it has to say, a recording it
            // ended (after a reset that could not resume), a reset in
            // progress (no stall meanwhile) or one of its steps overrun.
            std::lock_guard<std::mutex> guard(c.lock);
            for (const std::string& text : c.notes) console::warning(text);
            c.notes.clear();
            if (c.endedRunning) {
                code = c.exitCode;
                problem = c.error;
                break;
            }
            if (c.resetting) lastBlockAt = now;
            if (c.stepLimitMs != 0 && now - c.stepStarted > c.stepLimitMs) {
                runHung = true;
                hungStep = {c.step, false};
                break;
            }
        }
        // Counted from the start, or from the end of a reset that came before
        // the first block (lastBlockAt follows a reset in progress).
        if (options.timeoutMs != 0 && blocks == 0 && now - lastBlockAt > options.timeoutMs) {
            code = kExitHung;
            problem = "'" + c.deviceName + "' started but delivered no audio within " +
                      std::to_string(options.timeoutMs) + " ms; check the device's clock source and its driver";
            break;
        }
        if (stallMs != 0 && blocks > 0 && now - lastBlockAt > stallMs) {
            code = kExitHung;
            problem = "'" + c.deviceName + "' stopped delivering audio after " + std::to_string(sink.delivered()) +
                      " frames: no block came for " + std::to_string(stallMs) +
                      " ms; the file holds what was recorded; check the device, its clock source and its driver "
                      "(--stall-timeout MS sets the limit)";
            stallNote = "; the device stopped delivering";
            break;
        }
        if (now - lastStatus >= kStatusEveryMs) {
            console::status(format_status(progress(true)));
            lastStatus = now;
        }
        Sleep(kPollMs);
    }

    // Stop: the driver first (after StopCapture no block arrives), then the
    // writer drains what is left in the ring, then the header is finished.
    c.request_stop();
    const bool stopHung = runHung || !await_stage(c, Stage::Stopped, hungStep);
    stop_writer();
    const bool written = wav.finish();
    console::end_status();

    const Progress done = progress(false);
    unsigned resets = 0;
    std::uint64_t gapFrames = 0;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        for (const std::string& text : c.notes) console::warning(text);
        c.notes.clear();
        resets = c.resets;
        gapFrames = c.gapFrames;
    }
    // What the driver's switches showed for the blocks in the file.
    StreamFigures stream = stream_figures(sink.events());
    stream.jumps = sink.jumps();
    stream.skipped = sink.skipped();
    stream.repeated = sink.repeated();
    stream.hiddenLosses = sink.hidden_losses();
    stream.hiddenFrames = sink.hidden_frames();
    stream.dropped = sink.dropped();
    std::string deviceNotes = stream_summary(stream);
    if (resets > 0)
        deviceNotes += "; " + std::to_string(resets) + (resets == 1 ? " driver reset" : " driver resets") +
                       ", a gap of about " + std::to_string(gapFrames) + " frames";
    const std::string summaryLine =
        format_summary(done, rate, options.output) + deviceNotes + (why.empty() ? "" : "; stopped by " + why) + stallNote;
    if (options.verbose)
        console::err("krasio: the driver delivered " + std::to_string(sink.delivered()) + " frames in " +
                     std::to_string(sink.blocks()) + " blocks of " + std::to_string(c.blockFrames));

    std::vector<std::string> problems;
    if (!written) {
        code = kExitFailed;
        problems.push_back(wav.error() + write_error_advice(wav, done.frames, rate, channels));
    }
    if (stopHung) {
        if (code == kExitOk || code == kExitLostFrames) code = kExitHung;
        problems.push_back(hang_text(c.deviceName, hungStep, options.timeoutMs) +
                           (done.frames > 0 ? "; the file holds what was recorded" : ""));
    }
    if (!problem.empty()) problems.push_back(problem);
    if (done.lost > 0) {
        if (code == kExitOk) code = kExitLostFrames;
        char ringMs[32];
        std::snprintf(ringMs, sizeof ringMs, "%.0f", 1000.0 * sink.ring().capacity() / sink.frame_bytes() / rate);
        problems.push_back(std::to_string(done.lost) +
                           " frames were lost: the file was not written fast enough to keep up (the buffer holds " +
                           ringMs + " ms); the recording has gaps; record to a faster disk");
    }
    // Frames missing or repeated where the driver's stream does not follow
    // on: the file is not faithful there (status 3).
    if (stream_unfaithful(stream) && code == kExitOk) code = kExitLostFrames;
    for (const std::string& text : stream_problems(stream)) problems.push_back(text);
    if (done.frames == 0 && code == kExitOk) {
        code = kExitFailed;
        problems.push_back("stopped by " + why + " before any audio arrived; nothing was recorded and " +
                           options.output + " was not touched");
    }
    if (options.json) {
        std::string list;
        for (const std::string& text : problems) list += (list.empty() ? "" : ", ") + json_string(text);
        console::out("{\"file\": " + json_string(options.output) + ", \"frames\": " + std::to_string(done.frames) +
                     ", \"rate\": " + std::to_string(rate) + ", \"channels\": " + std::to_string(channels) +
                     ", \"status\": " + std::to_string(code) + ", \"lost\": " + std::to_string(done.lost) +
                     ", \"clockJumps\": {\"jumps\": " + std::to_string(stream.jumps) +
                     ", \"framesSkipped\": " + std::to_string(stream.skipped) +
                     ", \"framesRepeated\": " + std::to_string(stream.repeated) + "}" +
                     ", \"hiddenLosses\": {\"losses\": " + std::to_string(stream.hiddenLosses) +
                     ", \"frames\": " + std::to_string(stream.hiddenFrames) + "}" +
                     ", \"droppedFrames\": " + std::to_string(stream.dropped) +
                     ", \"discontinuities\": " + stream_events_json(stream) +
                     ", \"resets\": " + std::to_string(resets) + ", \"gapFrames\": " + std::to_string(gapFrames) +
                     ", \"stoppedBy\": " + (why.empty() ? std::string("null") : json_string(why)) +
                     ", \"summary\": " + json_string(summaryLine) + ", \"problems\": [" + list + "]}\n");
    } else {
        console::out(summaryLine + "\n");
    }
    for (const std::string& text : problems) console::error(text);

    if (why == "stop file" && !stop_signal::remove_stop_file())
        console::warning("cannot remove the stop file " + options.stopFile + "; remove it before the next recording");

    if (stopHung) {
        device.abandon();
    } else {
        Hang closing;
        if (!device.finish(closing))
            console::warning(hang_text(c.deviceName, closing, options.timeoutMs));
    }
    return code;
}

}  // namespace krrec
