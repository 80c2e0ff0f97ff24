// Discontinuities of the driver's sample position, seen by the buffer
// switches. A healthy driver advances the position of each block by exactly
// one block; a driver whose period changed under the host (or that drops or
// repeats a period) does not, and its blocks then hold audio from the wrong
// place. The switches count such blocks so the host can tell.
//
// A driver may mark its position valid on some switches only: a valid
// position is compared with the last valid one plus one block for every
// switch since it, so the switches in between are no jump.
//
// Threads: record() runs on the driver's switch thread (one writer); reset()
// on the host's thread before the driver starts; read() on any thread.
// Atomics only: no lock, no allocation.
#pragma once

#include <atomic>
#include <limits>

#include "krasio.h"

namespace krasio {

class ClockJumps {
public:
    void reset() {
        havePrevious_.store(false, std::memory_order_relaxed);
        blocksSince_.store(0, std::memory_order_relaxed);
        jumps_.store(0, std::memory_order_relaxed);
        skipped_.store(0, std::memory_order_relaxed);
        repeated_.store(0, std::memory_order_release);
    }

    // A switch of a real half whose block has blockFrames (> 0) frames and
    // whose position is valid or not. The position is the driver's 64-bit
    // counter taken as it comes: advances are computed modulo 2^64, so a
    // counter passing 2^63 or wrapping is no jump, and no driver value can
    // overflow the arithmetic.
    void record(bool valid, long long position, long blockFrames) {
        if (blockFrames <= 0) return;
        if (!valid) {
            // One more block the next valid position is due to have moved on.
            if (havePrevious_.load(std::memory_order_relaxed))
                blocksSince_.store(blocksSince_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
        if (havePrevious_.load(std::memory_order_relaxed)) {
            const unsigned long long blocks = blocksSince_.load(std::memory_order_relaxed) + 1;
            const unsigned long long due = blocks * static_cast<unsigned long long>(blockFrames);
            const unsigned long long step = static_cast<unsigned long long>(position) -
                                            static_cast<unsigned long long>(previous_.load(std::memory_order_relaxed));
            // The advance beyond (or short of) what was due, as a signed
            // difference modulo 2^64.
            const long long beyond = static_cast<long long>(step - due);
            if (beyond != 0) {
                jumps_.store(jumps_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                if (beyond > 0) {
                    add(skipped_, beyond);
                } else {
                    // Frames of this block that an earlier block already held:
                    // all of them after a repeat or a step back.
                    add(repeated_, -beyond >= blockFrames || beyond == std::numeric_limits<long long>::min()
                                       ? blockFrames
                                       : -beyond);
                }
            }
        }
        previous_.store(position, std::memory_order_relaxed);
        blocksSince_.store(0, std::memory_order_relaxed);
        havePrevious_.store(true, std::memory_order_release);
    }

    void read(KRASIO_CLOCK_JUMPS& report) const {
        report.jumps = jumps_.load(std::memory_order_acquire);
        report.reserved = 0;
        report.framesSkipped = skipped_.load(std::memory_order_acquire);
        report.framesRepeated = repeated_.load(std::memory_order_acquire);
    }

private:
    // Adds frames (> 0), saturating at the largest count.
    static void add(std::atomic<long long>& counter, long long frames) {
        const long long now = counter.load(std::memory_order_relaxed);
        const long long sum = now > std::numeric_limits<long long>::max() - frames
                                  ? std::numeric_limits<long long>::max()
                                  : now + frames;
        counter.store(sum, std::memory_order_release);
    }

    std::atomic<bool> havePrevious_{false};
    std::atomic<long long> previous_{0};
    std::atomic<unsigned long long> blocksSince_{0};  // switches without a valid position since previous_
    std::atomic<unsigned> jumps_{0};
    std::atomic<long long> skipped_{0};
    std::atomic<long long> repeated_{0};
};

}  // namespace krasio
