// Frames lost that the driver's sample position hides. A driver that counts
// its own callbacks for the position (a bridge to another audio system that
// was skipped in an overrun) runs on without a gap when blocks were lost;
// only its system time shows that time passed. When a switch marks both
// valid, the frames the system clock says elapsed (at the set rate) are
// compared with those the position says: a difference of more than about one
// block that lasts (two switches running) is frames lost. Jitter of the
// time stamps, which does not last, and the slow drift between the two
// clocks, which the reference follows, are not.
//
// Threads: record() runs on the driver's switch thread (one writer); reset()
// on the host's thread before the driver starts; read() on any thread.
// Atomics only: no lock, no allocation.
#pragma once

#include <atomic>
#include <cmath>
#include <limits>

#include "krasio.h"

namespace krasio {

class HiddenLosses {
public:
    void reset() {
        have_.store(false, std::memory_order_relaxed);
        losses_.store(0, std::memory_order_relaxed);
        lost_.store(0, std::memory_order_release);
    }

    // A switch whose system time (ns) and sample position are both valid;
    // its block has blockFrames frames at rate Hz.
    void record(unsigned long long systemNs, long long position, long blockFrames, double rate) {
        if (blockFrames <= 0 || !(rate > 0) || !std::isfinite(rate)) return;
        if (!have_.load(std::memory_order_relaxed)) {
            firstNs_.store(systemNs, std::memory_order_relaxed);
            firstPosition_.store(position, std::memory_order_relaxed);
            reference_.store(0, std::memory_order_relaxed);
            previous_.store(0, std::memory_order_relaxed);
            have_.store(true, std::memory_order_release);
            return;
        }
        // Both counters taken modulo 2^64, as the driver's halves give them.
        const long long elapsedNs =
            static_cast<long long>(systemNs - firstNs_.load(std::memory_order_relaxed));
        const long long advanced = static_cast<long long>(static_cast<unsigned long long>(position) -
                                                          static_cast<unsigned long long>(
                                                              firstPosition_.load(std::memory_order_relaxed)));
        const double drift = static_cast<double>(elapsedNs) * rate / 1e9 - static_cast<double>(advanced);
        double reference = reference_.load(std::memory_order_relaxed);
        const double excess = drift - reference;
        const double previous = previous_.load(std::memory_order_relaxed);
        const double threshold = static_cast<double>(blockFrames) + rate * kSlackSeconds;
        if (std::fabs(excess) > threshold) {
            const bool lasting = (excess > 0) == (previous > 0) && std::fabs(previous) > threshold;
            if (!lasting) {
                previous_.store(excess, std::memory_order_relaxed);
                return;
            }
            // The part both switches agree on.
            const double settled = excess > 0 ? std::fmin(excess, previous) : std::fmax(excess, previous);
            if (settled > 0) add_loss(settled);
            // A step the other way (the position ran ahead of the time):
            // nothing lost, the reference follows.
            reference_.store(reference + settled, std::memory_order_relaxed);
            previous_.store(0, std::memory_order_relaxed);
            return;
        }
        previous_.store(0, std::memory_order_relaxed);
        reference_.store(reference + excess / kFollow, std::memory_order_relaxed);
    }

    void read(KRASIO_HIDDEN_LOSSES& report) const {
        report.losses = losses_.load(std::memory_order_acquire);
        report.reserved = 0;
        report.framesLost = lost_.load(std::memory_order_acquire);
    }

private:
    // Beyond one block, what time stamps may wander (a few milliseconds).
    static constexpr double kSlackSeconds = 0.004;
    // How slowly the reference follows the difference (drift, jitter's mean).
    static constexpr double kFollow = 16.0;

    void add_loss(double frames) {
        const double max = static_cast<double>(std::numeric_limits<long long>::max());
        const long long whole = frames >= max ? std::numeric_limits<long long>::max() : std::llround(frames);
        if (whole <= 0) return;
        losses_.store(losses_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        const long long now = lost_.load(std::memory_order_relaxed);
        const long long sum =
            now > std::numeric_limits<long long>::max() - whole ? std::numeric_limits<long long>::max() : now + whole;
        lost_.store(sum, std::memory_order_release);
    }

    std::atomic<bool> have_{false};
    std::atomic<unsigned long long> firstNs_{0};
    std::atomic<long long> firstPosition_{0};
    std::atomic<double> reference_{0};  // the difference taken as normal, frames
    std::atomic<double> previous_{0};   // the last switch's excess beyond the threshold; 0: none
    std::atomic<unsigned> losses_{0};
    std::atomic<long long> lost_{0};
};

}  // namespace krasio
