// Peak levels of the recorded frames, and the texts that show them: the
// live status line and the closing summary.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sample_format.h"

namespace krrec {

// Channels a recording may have.
constexpr unsigned kMaxChannels = 64;

// Largest magnitude of each channel of interleaved little-endian frames, as
// a fraction of full scale (1.0 is 32768 for 16-bit samples, 2^23 for 24-bit,
// 2^31 for 32-bit; float samples as they are, so above 1.0 when they pass
// full scale; NaN is left out). Written by one thread (the writer), read by
// any: take_recent() returns the peak since its last call.
class PeakMeter {
public:
    explicit PeakMeter(unsigned channels, SampleFormat format = SampleFormat::Int16)
        : channels_(channels < kMaxChannels ? channels : kMaxChannels), format_(format) {}

    unsigned channels() const { return channels_; }
    void add(const unsigned char* frames, std::size_t count);
    double take_recent(unsigned channel);
    double overall(unsigned channel) const;

private:
    const unsigned channels_;
    const SampleFormat format_;
    // The bits of non-negative floats, which order as the values do.
    std::atomic<std::uint32_t> recent_[kMaxChannels] = {};
    std::atomic<std::uint32_t> overall_[kMaxChannels] = {};
};

// "-6.0 dBFS" relative to full scale (1.0), "-inf dBFS" for silence.
std::string format_dbfs(double peak);

struct Progress {
    double seconds = 0;           // time the device delivered (the status line)
    std::uint64_t frames = 0;     // frames in the file
    std::uint64_t lost = 0;       // frames the ring had no room for
    unsigned channels = 0;
    double peaks[kMaxChannels] = {};  // fractions of full scale
    // The driver inputs of the file's channels when they were chosen with
    // --channels (or another format than 16-bit was asked for): the peaks
    // are then named by input ("in5 -6.0 dBFS") and the layout states the
    // format. Empty: a 16-bit mono or stereo recording, M or L and R.
    std::vector<int> inputs;
    SampleFormat format = SampleFormat::Int16;
};

// "00:03.2  153600 frames  L -6.0 dBFS  R -6.0 dBFS  lost 0"; with more than
// two channels their peaks in whole dB: "... peaks -6 -6 -12 -inf dBFS ...".
std::string format_status(const Progress& progress);

// "recorded 144000 frames (3.000 s, stereo, 48000 Hz) to out.wav; peak L
// -6.0 dBFS, R -6.0 dBFS; lost 0 frames": the frames in the file and their
// duration, then what was lost on the way (with its duration when any).
// With no frame in the file: "recorded 0 frames (stereo, 48000 Hz): no file
// written, out.wav left as it was; lost 0 frames". A recording by input:
// "(1.000 s, 8 channels, 24-bit, 48000 Hz) ...; peak in0 -6.0 dBFS, ...".
std::string format_summary(const Progress& progress, unsigned rate, const std::string& path);

// "mono", "stereo", "8 channels", with ", 24-bit" for a recording by input.
std::string layout_words(const Progress& progress);

}  // namespace krrec
