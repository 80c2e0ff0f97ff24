// Peak levels of the recorded 16-bit frames, and the texts that show them:
// the live status line and the closing summary.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace krrec {

constexpr unsigned kMaxChannels = 2;

// Largest magnitude of each channel in interleaved signed 16-bit
// little-endian frames (0 .. 32768). Written by one thread (the writer),
// read by any: take_recent() returns the peak since its last call.
class PeakMeter {
public:
    explicit PeakMeter(unsigned channels) : channels_(channels < kMaxChannels ? channels : kMaxChannels) {}

    unsigned channels() const { return channels_; }
    void add(const unsigned char* pcm, std::size_t frames);
    int take_recent(unsigned channel);
    int overall(unsigned channel) const { return overall_[channel].load(std::memory_order_relaxed); }

private:
    const unsigned channels_;
    std::atomic<int> recent_[kMaxChannels] = {};
    std::atomic<int> overall_[kMaxChannels] = {};
};

// "-6.0 dBFS" relative to full scale (32768), "-inf dBFS" for silence.
std::string format_dbfs(int peak);

struct Progress {
    double seconds = 0;           // time the device delivered (the status line)
    std::uint64_t frames = 0;     // frames in the file
    std::uint64_t lost = 0;       // frames the ring had no room for
    unsigned channels = 0;
    int peaks[kMaxChannels] = {};
};

// "00:03.2  153600 frames  L -6.0 dBFS  R -6.0 dBFS  lost 0"
std::string format_status(const Progress& progress);

// "recorded 144000 frames (3.000 s, stereo, 48000 Hz) to out.wav; peak L
// -6.0 dBFS, R -6.0 dBFS; lost 0 frames": the frames in the file and their
// duration, then what was lost on the way (with its duration when any).
// With no frame in the file: "recorded 0 frames (stereo, 48000 Hz): no file
// written, out.wav left as it was; lost 0 frames".
std::string format_summary(const Progress& progress, unsigned rate, const std::string& path);

}  // namespace krrec
