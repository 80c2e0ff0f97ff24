// Frames lost that the driver's sample position hides. A driver that counts
// its own callbacks for the position (a bridge to another audio system that
// was skipped in an overrun) runs on without a gap when blocks were lost;
// only its system time shows that time passed. When a switch marks both
// valid, the frames the system clock says elapsed (at the set rate) are
// compared with those the position says: a difference of more than about one
// block (one block and 4 ms) that lasts (a quarter of a second of the
// stream, and two switches at least) is frames lost. Jitter of the time
// stamps and late switches that the driver catches up, which do not last,
// and the slow drift between the two clocks, which the reference follows,
// are not.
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
            pending_.store(false, std::memory_order_relaxed);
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
        const double threshold = static_cast<double>(blockFrames) + rate * kSlackSeconds;
        if (std::fabs(excess) <= threshold) {
            pending_.store(false, std::memory_order_relaxed);
            reference_.store(reference + excess / kFollow, std::memory_order_relaxed);
            return;
        }
        // Beyond the threshold: from when, and by how little at least.
        const bool pending = pending_.load(std::memory_order_relaxed);
        const double least = pendingLeast_.load(std::memory_order_relaxed);
        if (!pending || (excess > 0) != (least > 0)) {
            pending_.store(true, std::memory_order_relaxed);
            pendingSince_.store(advanced, std::memory_order_relaxed);
            pendingSwitches_.store(1, std::memory_order_relaxed);
            pendingLeast_.store(excess, std::memory_order_relaxed);
            return;
        }
        const double settled = excess > 0 ? std::fmin(excess, least) : std::fmax(excess, least);
        const long switches = pendingSwitches_.load(std::memory_order_relaxed) + 1;
        const double lasted = static_cast<double>(advanced - pendingSince_.load(std::memory_order_relaxed));
        if (switches < 2 || lasted < rate * kLastingSeconds) {
            pendingSwitches_.store(switches, std::memory_order_relaxed);
            pendingLeast_.store(settled, std::memory_order_relaxed);
            return;
        }
        // Lasting: the part every switch of the window agrees on. A step the
        // other way (the position ran ahead of the time) loses nothing; the
        // reference follows either way.
        if (settled > 0) add_loss(settled);
        reference_.store(reference + settled, std::memory_order_relaxed);
        pending_.store(false, std::memory_order_relaxed);
    }

    void read(KRASIO_HIDDEN_LOSSES& report) const {
        report.losses = losses_.load(std::memory_order_acquire);
        report.reserved = 0;
        report.framesLost = lost_.load(std::memory_order_acquire);
    }

private:
    // Beyond one block, what time stamps may wander (a few milliseconds).
    static constexpr double kSlackSeconds = 0.004;
    // How long a difference must last to be a loss, in seconds of the stream.
    static constexpr double kLastingSeconds = 0.25;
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
    std::atomic<bool> pending_{false};          // the difference is beyond the threshold since...
    std::atomic<long long> pendingSince_{0};    // ... this many frames of position
    std::atomic<long> pendingSwitches_{0};      // ... over this many switches
    std::atomic<double> pendingLeast_{0};       // ... by at least this much (signed)
    std::atomic<unsigned> losses_{0};
    std::atomic<long long> lost_{0};
};

}  // namespace krasio
