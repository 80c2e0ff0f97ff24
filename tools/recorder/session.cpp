#include "session.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "advice.h"
#include "capture_sink.h"
#include "console.h"
#include "device_control.h"
#include "exit_codes.h"
#include "level_meter.h"
#include "library_log.h"
#include "recording_summary.h"
#include "stop_signal.h"
#include "supervision.h"
#include "text.h"
#include "wav_format.h"
#include "wav_writer.h"
#include "writer_thread.h"

namespace krrec {
namespace {

constexpr DWORD kStatusEveryMs = 250;
// The stall limit when --stall-timeout is not given: this long, or ten
// block periods when they are longer.
constexpr DWORD kDefaultStallMs = 2000;

// The folder part of a path, "" when it has none.
std::wstring folder_of(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) + L"." : L"";
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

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
    if (options.rf64AtBytes > 0) wav.set_riff_limit_for_tests(options.rf64AtBytes);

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
    const StreamChoice stream = c.stream;
    CaptureSink& sink = *c.sink;
    // A recording known to fit in 4 GiB keeps the plain header it always
    // had; any other may pass 4 GiB, and its header reserves the room that
    // RF64 needs there.
    WavLayout layout{rate, channels, stream.format, false};
    const std::uint64_t riffLimit = options.rf64AtBytes > 0 ? options.rf64AtBytes : kRiffSizeLimit;
    const std::uint64_t frameLimit = sink.frame_limit();
    layout.rf64Reserve = frameLimit == 0 || options.dataOffsetBytes > 0 ||
                         frameLimit > wav_max_data_bytes(layout, riffLimit) / wav_frame_bytes(layout);
    if (!wav.set_format(layout) || (options.dataOffsetBytes > 0 && !wav.skip_for_tests(options.dataOffsetBytes))) {
        c.request_stop();
        console::error(wav.error());
        wav.discard();
        Hang closing;
        device.finish(closing);
        return kExitFailed;
    }

    PeakMeter meter(channels, stream.format);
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
        p.format = stream.format;
        if (stream.byInput) p.inputs = stream.inputs;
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
    const RecordingEnd ending{.code = code, .problem = problem, .why = why, .stallNote = stallNote,
                              .written = written, .stopHung = stopHung, .hang = hungStep, .resets = resets,
                              .gapFrames = gapFrames, .deviceName = c.deviceName, .blockFrames = c.blockFrames,
                              .inputs = stream.inputs};
    code = report_recording(options, sink, wav, done, rate, channels, ending);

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
