// Where the file is not faithful to the stream: the discontinuities the data
// callback notices, at the file frame where each one begins. Written by the
// driver's thread only (one writer), read by any thread: an event is stored
// before the count that makes it visible. Fixed capacity, no allocation;
// events beyond it are counted, not kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace krrec {

enum class StreamEventKind : std::uint8_t {
    Skip,     // the driver's position jumped ahead: frames missing before this frame
    Repeat,   // it stepped back or by less than a block: frames delivered again
    Hidden,   // its system time ran ahead of a position without a gap: frames lost
    Dropped,  // blocks after a buffer-size change, not written (they are not the stream)
};

struct StreamEvent {
    std::uint64_t frame = 0;   // frames in the file before it
    std::int64_t frames = 0;   // frames skipped, repeated or lost (0 for Dropped)
    StreamEventKind kind = StreamEventKind::Skip;
};

class StreamEvents {
public:
    static constexpr std::size_t kCapacity = 64;

    // Writer only.
    void add(StreamEventKind kind, std::uint64_t frame, std::int64_t frames) noexcept {
        const std::size_t n = count_.load(std::memory_order_relaxed);
        if (n >= kCapacity) {
            more_.store(more_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
        events_[n] = StreamEvent{frame, frames, kind};
        count_.store(n + 1, std::memory_order_release);
    }

    // Any thread.
    std::size_t count() const noexcept { return count_.load(std::memory_order_acquire); }
    const StreamEvent& at(std::size_t i) const noexcept { return events_[i]; }
    std::uint64_t more() const noexcept { return more_.load(std::memory_order_relaxed); }

private:
    StreamEvent events_[kCapacity];
    std::atomic<std::size_t> count_{0};
    std::atomic<std::uint64_t> more_{0};
};

}  // namespace krrec
