/*
 * Carries a running recording across a driver reset without replacing its sink, so the file simply
 * continues. The steps run strictly in order: stop, release, load, set up, compare the rate,
 * attach the callback, start. Each failure goes through end_running, which records the reason and
 * clears the resetting flag; success updates the counters and leaves a note for the main thread.
 */
#include "device_reset.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include "capture_sink.h"
#include "exit_codes.h"
#include "library_log.h"

namespace krrec {
namespace {

// Several bits may be set at once; the first match names the cause. The last text is the fallback,
// right because the caller comes here only with a reset, buffer-size or rate-change bit.
const char* request_words(int requests) {
    if ((requests & KRASIO_REQUEST_RESET) != 0) return "asked for a reset";
    if ((requests & KRASIO_REQUEST_BUFFER_SIZE) != 0) return "changed its buffer size";
    return "reported a change of its sample rate";
}

}  // namespace

bool reset_and_resume(DeviceControl& c, TKrAsio& asio, const RunningStream& s, DWORD limit, int requests) {
    const std::string why = s.name + " " + request_words(requests);
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.resetting = true;
    }
    c.set_step("stopping capture for its reset", limit);
    asio.StopCapture();
    std::unique_lock<std::mutex> guard(c.lock);
    CaptureSink* sink = c.sink.get();
    // set_step and end_running lock the same non-recursive mutex, so holding it past this point
    // would deadlock. The guard is locked again for the final update.
    guard.unlock();
    // The gap: from the last block before the stop to the restart (a paced
    // driver's first block then follows one block period later, as any).
    const std::int64_t lastBlockNs = sink->last_block_ns();
    c.set_step("closing the device for its reset", limit);
    asio.ReleaseDevice();
    library_log::clear();
    c.set_step("reopening its driver after its reset", limit);
    if (!asio.LoadDeviceById(s.id)) {
        c.end_running(kExitFailed, why + "; after it the driver could not be opened again" + library_log::reason() +
                                       "; the recording stopped there and the file holds what was recorded before");
        return false;
    }
    c.set_step("setting up the stream after its reset", limit);
    unsigned rate = s.rate;
    long blockFrames = 0;
    if (!set_up_stream(asio, s.stream, rate, blockFrames)) {
        c.end_running(kExitFailed, why + "; after it the same channels cannot be set up again" + library_log::reason() +
                                       "; the recording stopped there and the file holds what was recorded before");
        return false;
    }
    // set_up_stream reports the rate through its reference argument, so a driver that came back at
    // another rate shows up here.
    if (rate != s.rate) {
        c.end_running(kExitFailed, why + "; after it the device runs at " + std::to_string(rate) + " Hz instead of " +
                                       std::to_string(s.rate) +
                                       " Hz, and a WAV file has one rate: the recording stopped there and the file "
                                       "holds what was recorded at " + std::to_string(s.rate) + " Hz");
        return false;
    }
    // The callback is attached and the sink resumed before the start, since blocks may arrive on
    // the driver's thread as soon as capture runs.
    asio.SetCallback(&on_block, sink);
    sink->resume();
    c.set_step("restarting capture after its reset", limit);
    if (!asio.StartCapture()) {
        c.end_running(kExitFailed, why + "; after it capture could not be started again" + library_log::reason() +
                                       "; the recording stopped there and the file holds what was recorded before");
        return false;
    }
    const std::int64_t nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Elapsed time turned into frames: 250 ms at 48000 Hz gives 12000. The gap counts as 0 when no
    // block had arrived before the stop.
    const std::uint64_t gap =
        lastBlockNs > 0 && nowNs > lastBlockNs
            ? static_cast<std::uint64_t>(std::llround(static_cast<double>(nowNs - lastBlockNs) * 1e-9 * s.rate))
            : 0;
    guard.lock();
    c.resetting = false;
    c.resets += 1;
    c.gapFrames += gap;
    c.blockFrames = blockFrames;
    c.stepLimitMs = 0;
    // Pushed directly because note() would take the lock already held here.
    c.notes.push_back(why + "; the driver was reset and the recording resumed after a gap of about " +
                      std::to_string(gap) + " frames");
    return true;
}

}  // namespace krrec
