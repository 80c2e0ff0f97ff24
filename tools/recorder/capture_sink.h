// The receiving end of the library's data callback. accept() runs on the
// driver's real-time thread: it copies the block into the ring and counts,
// nothing else. The writer thread drains the ring; the control thread reads
// the counters.
//
// Frames are counted as delivered whether or not they fit into the ring;
// those that did not fit are counted as lost. With a frame limit (the
// recording's duration), the block that reaches it is cut at the limit and
// later blocks are ignored, neither delivered nor lost.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "spsc_ring.h"

namespace krrec {

class CaptureSink {
public:
    // frameBytes: bytes of one frame (2 mono, 4 stereo). ringFrames: ring
    // capacity in frames. frameLimit: frames to record, 0 for no limit.
    CaptureSink(std::size_t frameBytes, std::size_t ringFrames, std::uint64_t frameLimit)
        : frameBytes_(frameBytes), frameLimit_(frameLimit), ring_(frameBytes * ringFrames) {}

    // Driver thread only.
    void accept(const unsigned char* block, long frames) noexcept {
        if (block == nullptr || frames <= 0) return;
        const std::uint64_t seen = delivered_.load(std::memory_order_relaxed);
        std::uint64_t take = static_cast<std::uint64_t>(frames);
        if (frameLimit_ != 0) {
            if (seen >= frameLimit_) return;
            if (take > frameLimit_ - seen) take = frameLimit_ - seen;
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

private:
    const std::size_t frameBytes_;
    const std::uint64_t frameLimit_;
    SpscRing ring_;
    // Stored by the driver thread only.
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::int64_t> lastBlockNs_{0};
};

}  // namespace krrec
