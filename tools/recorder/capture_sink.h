// The receiving end of the library's data callback. accept() runs on the
// driver's real-time thread: it copies the block into the ring and counts,
// nothing else. The writer thread drains the ring; the control thread reads
// the counters.
//
// Frames are counted as delivered whether or not they fit into the ring;
// those that did not fit are counted as lost. With a frame limit (the
// recording's duration), the block that reaches it is cut at the limit and
// later blocks are ignored, neither delivered nor lost.
//
// With a report source (the library's counters, read lock-free from the data
// callback), every block also looks at what the driver's switches counted:
// a clock jump or a hidden loss becomes a stream event at the file frame
// where it begins, and a driver request named by discardOn (a buffer-size
// change) makes the sink drop every block from then on, until resume():
// between such a request and the driver's reset the blocks are not the
// stream. The requests it takes are kept for take_requests().
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "spsc_ring.h"
#include "stream_events.h"

namespace krrec {

// The library's counters of the current capture start, as the sink reads them.
struct StreamCounters {
    unsigned jumps = 0;
    std::int64_t skipped = 0;
    std::int64_t repeated = 0;
    unsigned hiddenLosses = 0;
    std::int64_t hiddenFrames = 0;
};

// Where they come from: called on the driver's thread, lock-free.
struct ReportSource {
    void* context = nullptr;
    void (*read)(void* context, StreamCounters& counters) = nullptr;
    int (*take_requests)(void* context) = nullptr;  // request bits, cleared by the call
    int discardOn = 0;                              // bits after which blocks are dropped
};

class CaptureSink {
public:
    // frameBytes: bytes of one frame (2 mono, 4 stereo). ringFrames: ring
    // capacity in frames. frameLimit: frames to record, 0 for no limit.
    CaptureSink(std::size_t frameBytes, std::size_t ringFrames, std::uint64_t frameLimit)
        : frameBytes_(frameBytes), frameLimit_(frameLimit), ring_(frameBytes * ringFrames) {}

    // Before capture starts (no block arriving).
    void watch(const ReportSource& source) noexcept { source_ = source; }
    // After a restart of the driver, before capture starts again: its
    // counters begin anew, and blocks are the stream again.
    void resume() noexcept {
        last_ = StreamCounters();
        discarding_.store(false, std::memory_order_release);
    }
    // Any thread: the request bits taken from the library since the last call.
    int take_requests() noexcept { return requests_.exchange(0, std::memory_order_acq_rel); }

    // Driver thread only.
    void accept(const unsigned char* block, long frames) noexcept {
        if (block == nullptr || frames <= 0) return;
        const std::uint64_t seen = delivered_.load(std::memory_order_relaxed);
        std::uint64_t take = static_cast<std::uint64_t>(frames);
        if (frameLimit_ != 0) {
            if (seen >= frameLimit_) return;
            if (take > frameLimit_ - seen) take = frameLimit_ - seen;
        }
        if (source_.read != nullptr) look_at_reports(seen - lost_.load(std::memory_order_relaxed));
        if (discarding_.load(std::memory_order_relaxed)) {
            dropped_.store(dropped_.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(frames),
                           std::memory_order_relaxed);
            return;
        }
        if (!ring_.try_write(block, static_cast<std::size_t>(take) * frameBytes_)) {
            lost_.store(lost_.load(std::memory_order_relaxed) + take, std::memory_order_relaxed);
        }
        blocks_.store(blocks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        // steady_clock reads the system's monotonic counter: no lock, no
        // allocation, no wait.
        lastBlockNs_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count(),
                           std::memory_order_relaxed);
        delivered_.store(seen + take, std::memory_order_release);
    }

    SpscRing& ring() noexcept { return ring_; }
    std::size_t frame_bytes() const noexcept { return frameBytes_; }
    std::uint64_t frame_limit() const noexcept { return frameLimit_; }

    // Any thread; snapshots.
    std::uint64_t delivered() const noexcept { return delivered_.load(std::memory_order_acquire); }
    std::uint64_t lost() const noexcept { return lost_.load(std::memory_order_relaxed); }
    std::uint64_t blocks() const noexcept { return blocks_.load(std::memory_order_relaxed); }
    bool limit_reached() const noexcept { return frameLimit_ != 0 && delivered() >= frameLimit_; }
    // When the latest block arrived (steady_clock, ns since its epoch); 0
    // before the first. For measuring gaps in the stream.
    std::int64_t last_block_ns() const noexcept { return lastBlockNs_.load(std::memory_order_relaxed); }

    // What the reports showed for the blocks written (not those dropped).
    const StreamEvents& events() const noexcept { return events_; }
    std::uint64_t jumps() const noexcept { return jumps_.load(std::memory_order_relaxed); }
    std::uint64_t skipped() const noexcept { return skipped_.load(std::memory_order_relaxed); }
    std::uint64_t repeated() const noexcept { return repeated_.load(std::memory_order_relaxed); }
    std::uint64_t hidden_losses() const noexcept { return hiddenLosses_.load(std::memory_order_relaxed); }
    std::uint64_t hidden_frames() const noexcept { return hiddenFrames_.load(std::memory_order_relaxed); }
    // Frames of the blocks dropped after a buffer-size change.
    std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    static void add(std::atomic<std::uint64_t>& counter, std::int64_t amount) noexcept {
        if (amount > 0)
            counter.store(counter.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(amount),
                          std::memory_order_relaxed);
    }

    // The counters' change since the previous block, at file frame `frame`.
    void look_at_reports(std::uint64_t frame) noexcept {
        const int requests = source_.take_requests != nullptr ? source_.take_requests(source_.context) : 0;
        if (requests != 0) {
            requests_.fetch_or(requests, std::memory_order_acq_rel);
            if ((requests & source_.discardOn) != 0 && !discarding_.load(std::memory_order_relaxed)) {
                discarding_.store(true, std::memory_order_relaxed);
                events_.add(StreamEventKind::Dropped, frame, 0);
            }
        }
        StreamCounters now;
        source_.read(source_.context, now);
        // While dropping, what the driver's blocks show is not counted: they
        // are not in the file.
        if (!discarding_.load(std::memory_order_relaxed)) {
            if (now.jumps != last_.jumps) {
                add(jumps_, static_cast<std::int64_t>(now.jumps - last_.jumps));
                const std::int64_t skipped = now.skipped - last_.skipped;
                const std::int64_t repeated = now.repeated - last_.repeated;
                add(skipped_, skipped);
                add(repeated_, repeated);
                if (skipped > 0) events_.add(StreamEventKind::Skip, frame, skipped);
                if (repeated > 0) events_.add(StreamEventKind::Repeat, frame, repeated);
            }
            if (now.hiddenLosses != last_.hiddenLosses) {
                const std::int64_t lost = now.hiddenFrames - last_.hiddenFrames;
                add(hiddenLosses_, static_cast<std::int64_t>(now.hiddenLosses - last_.hiddenLosses));
                add(hiddenFrames_, lost);
                if (lost > 0) events_.add(StreamEventKind::Hidden, frame, lost);
            }
        }
        last_ = now;
    }

    const std::size_t frameBytes_;
    const std::uint64_t frameLimit_;
    SpscRing ring_;
    // Stored by the driver thread only.
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::int64_t> lastBlockNs_{0};

    ReportSource source_;
    StreamCounters last_;  // driver thread (and resume() while no block comes)
    std::atomic<bool> discarding_{false};
    std::atomic<int> requests_{0};
    StreamEvents events_;
    std::atomic<std::uint64_t> jumps_{0};
    std::atomic<std::uint64_t> skipped_{0};
    std::atomic<std::uint64_t> repeated_{0};
    std::atomic<std::uint64_t> hiddenLosses_{0};
    std::atomic<std::uint64_t> hiddenFrames_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

// The library's data callback, with the sink as its user data.
inline void on_block(const unsigned char* block, long frames, void* userData) {
    static_cast<CaptureSink*>(userData)->accept(block, frames);
}

}  // namespace krrec
