// A fixed-size byte ring between exactly one producer thread and one
// consumer thread: the recorder's path from the driver's real-time thread to
// the writer thread.
//
// The constructor allocates (and touches) all the storage; try_write, read
// and readable never allocate, lock, wait or make a system call, so the
// producer may be a driver's buffer-switch callback.
//
// head_ counts the bytes ever written and tail_ the bytes ever read. Each
// index is stored only by its own side, with release order, after the bytes
// it covers were copied; the other side loads it with acquire order before
// touching those bytes. The two indexes sit on separate cache lines so the
// sides do not contend for one line.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

namespace krrec {

class SpscRing {
public:
    // capacity: bytes of storage (at least 1).
    explicit SpscRing(std::size_t capacity)
        : capacity_(capacity > 0 ? capacity : 1), data_(std::make_unique<unsigned char[]>(capacity_)) {}
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const noexcept { return capacity_; }

    // Producer side. Copies all n bytes, or nothing (false) when fewer than
    // n bytes are free: a block is never split by an overflow.
    bool try_write(const void* source, std::size_t n) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (n > capacity_ - (head - tail)) return false;
        const unsigned char* from = static_cast<const unsigned char*>(source);
        const std::size_t at = head % capacity_;
        const std::size_t first = std::min(n, capacity_ - at);
        std::memcpy(data_.get() + at, from, first);
        std::memcpy(data_.get(), from + first, n - first);
        head_.store(head + n, std::memory_order_release);
        return true;
    }

    // Consumer side. Copies up to max bytes out, oldest first; returns how
    // many it copied (0 when the ring is empty).
    std::size_t read(void* target, std::size_t max) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t n = std::min(max, head - tail);
        unsigned char* to = static_cast<unsigned char*>(target);
        const std::size_t at = tail % capacity_;
        const std::size_t first = std::min(n, capacity_ - at);
        std::memcpy(to, data_.get() + at, first);
        std::memcpy(to + first, data_.get(), n - first);
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

    // Either side: the bytes waiting to be read, as of the call.
    std::size_t readable() const noexcept {
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t head = head_.load(std::memory_order_acquire);
        return head - tail;
    }

private:
    static_assert(std::atomic<std::size_t>::is_always_lock_free, "the ring needs lock-free indexes");
    static constexpr std::size_t kCacheLine = 64;

    alignas(kCacheLine) std::atomic<std::size_t> head_{0};  // stored by the producer only
    alignas(kCacheLine) std::atomic<std::size_t> tail_{0};  // stored by the consumer only
    alignas(kCacheLine) const std::size_t capacity_;
    const std::unique_ptr<unsigned char[]> data_;
};

}  // namespace krrec
