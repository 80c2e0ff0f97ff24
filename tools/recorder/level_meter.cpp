/*
 * Folds blocks of interleaved frames into two peaks per channel, one since the last reading and
 * one for the whole recording, and turns a Progress into text. The peaks are atomics holding float
 * bits, so add() can run on one thread while others read them without a lock. The text functions
 * touch no meter: they work from the copy of the peaks in Progress, and share channel_peaks() and
 * format_dbfs() for wording.
 */
#include "level_meter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace krrec {
namespace {

std::uint32_t bits_of(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float float_of(std::uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Atomic maximum. A failed exchange reloads `seen`, so the test runs again against the current
// value; if take_recent() has just reset the slot to 0, the peak then counts towards the new
// interval. Relaxed order is enough because each slot stands alone.
void raise_to(std::atomic<std::uint32_t>& slot, std::uint32_t value) {
    std::uint32_t seen = slot.load(std::memory_order_relaxed);
    while (value > seen && !slot.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Magnitude of one integer sample (its bytes little-endian, sign-extended).
std::uint32_t int_magnitude(const unsigned char* at, std::size_t bytes) {
    std::uint32_t word = 0;
    // Places the sample in the top bytes so that its sign bit lands in bit 31: the 24-bit bytes 00
    // 00 80 give 0x80000000, which the shift below brings back to -8388608.
    for (std::size_t i = 0; i < bytes; ++i) word |= static_cast<std::uint32_t>(at[i]) << (8 * (4 - bytes + i));
    const auto sample = static_cast<std::int32_t>(word);  // left-justified
    // Widened to 64 bits because the lowest 32-bit sample, -2^31, has no positive counterpart in
    // 32 bits.
    const std::int64_t value = static_cast<std::int64_t>(sample) >> (8 * (4 - bytes));
    return static_cast<std::uint32_t>(value < 0 ? -value : value);
}

std::string channel_peaks(const Progress& p, const char* separator) {
    static const char* const kLabels[2][2] = {{"M", ""}, {"L", "R"}};
    const unsigned layout = p.channels >= 2 ? 1 : 0;
    std::string text;
    // Bounded by kMaxChannels as well, the size of the peaks array, whatever p.channels says.
    for (unsigned c = 0; c < p.channels && c < kMaxChannels; ++c) {
        if (c > 0) text += separator;
        // With an input list the label is the driver's input number; a channel past the end of the
        // list falls back to its own index.
        if (!p.inputs.empty())
            text += "in" + std::to_string(c < p.inputs.size() ? p.inputs[c] : static_cast<int>(c));
        else
            text += kLabels[layout][c < 2 ? c : 1];
        text += ' ';
        text += format_dbfs(p.peaks[c]);
    }
    return text;
}

}  // namespace

void PeakMeter::add(const unsigned char* frames, std::size_t count) {
    const std::size_t bytes = sample_bytes(format_);
    const std::size_t frameBytes = bytes * channels_;
    for (unsigned c = 0; c < channels_; ++c) {
        // The peak is gathered in a local, so the shared slots are touched once per channel and
        // call.
        float peak = 0;
        const unsigned char* at = frames + c * bytes;
        if (format_ == SampleFormat::Float32) {
            for (std::size_t f = 0; f < count; ++f, at += frameBytes) {
                float value = 0;
                std::memcpy(&value, at, sizeof value);  // the file is little-endian, as this machine
                const float magnitude = std::fabs(value);
                if (magnitude > peak) peak = magnitude;  // false for NaN
            }
        } else {
            std::uint32_t largest = 0;
            for (std::size_t f = 0; f < count; ++f, at += frameBytes) {
                const std::uint32_t magnitude = int_magnitude(at, bytes);
                if (magnitude > largest) largest = magnitude;
            }
            // Divides by 2^(bits - 1): a 16-bit magnitude of 16384 gives 0.5, and 32768 gives
            // exactly 1.0.
            peak = static_cast<float>(std::ldexp(static_cast<double>(largest), -static_cast<int>(8 * bytes - 1)));
        }
        raise_to(recent_[c], bits_of(peak));
        raise_to(overall_[c], bits_of(peak));
    }
}

double PeakMeter::take_recent(unsigned channel) {
    // Reads and resets in one step, so a peak raised by the writer in between is not lost.
    return float_of(recent_[channel].exchange(0, std::memory_order_relaxed));
}

double PeakMeter::overall(unsigned channel) const { return float_of(overall_[channel].load(std::memory_order_relaxed)); }

std::string format_dbfs(double peak) {
    // Written as a negation so that NaN is caught too, before log10 sees it.
    if (!(peak > 0)) return "-inf dBFS";
    if (std::isinf(peak)) return "+inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(peak));
    return text;
}

std::string layout_words(const Progress& p) {
    std::string text = p.channels >= 3 ? std::to_string(p.channels) + " channels" : p.channels == 2 ? "stereo" : "mono";
    if (!p.inputs.empty()) text += std::string(", ") + format_words(p.format);
    return text;
}

std::string format_status(const Progress& p) {
    // Rounded to tenths before splitting, so that carries reach every field: 59.96 s is 600 tenths
    // and shows as 01:00.0. Minutes run on past 59.
    const long long tenths = std::llround(p.seconds * 10.0);
    char head[96];
    std::snprintf(head, sizeof head, "%02lld:%02lld.%lld  %llu frames  ", tenths / 600, (tenths / 10) % 60, tenths % 10,
                  static_cast<unsigned long long>(p.frames));
    char tail[48];
    std::snprintf(tail, sizeof tail, "  lost %llu", static_cast<unsigned long long>(p.lost));
    if (p.channels <= 2) return head + channel_peaks(p, "  ") + tail;
    // Many channels: a whole number of dB each, in the file's order.
    std::string peaks = "peaks";
    for (unsigned c = 0; c < p.channels && c < kMaxChannels; ++c) {
        const double peak = p.peaks[c];
        peaks += ' ';
        if (!(peak > 0)) {
            peaks += "-inf";
        } else if (std::isinf(peak)) {
            peaks += "+inf";
        } else {
            char value[16];
            std::snprintf(value, sizeof value, "%.0f", 20.0 * std::log10(peak));
            peaks += value;
        }
    }
    return head + peaks + " dBFS" + tail;
}

std::string format_summary(const Progress& p, unsigned rate, const std::string& path) {
    const std::string layout = layout_words(p);
    // A rate of 0 must not divide; the durations then count one frame as a second.
    const double perSecond = rate > 0 ? static_cast<double>(rate) : 1.0;
    char head[160];
    std::string text;
    if (p.frames == 0) {
        // Nothing reached the file: no duration, no peak of nothing.
        std::snprintf(head, sizeof head, "recorded 0 frames (%s, %u Hz): no file written, ", layout.c_str(), rate);
        text = head + path + " left as it was";
    } else {
        std::snprintf(head, sizeof head, "recorded %llu frames (%.3f s, %s, %u Hz) to ",
                      static_cast<unsigned long long>(p.frames), static_cast<double>(p.frames) / perSecond,
                      layout.c_str(), rate);
        text = head + path + "; peak " + channel_peaks(p, ", ");
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, "; lost %llu frames", static_cast<unsigned long long>(p.lost));
    text += tail;
    // The duration follows only when something was lost: 4800 frames at 48000 Hz add " (0.100 s of
    // audio)".
    if (p.lost > 0) {
        std::snprintf(tail, sizeof tail, " (%.3f s of audio)", static_cast<double>(p.lost) / perSecond);
        text += tail;
    }
    return text;
}

}  // namespace krrec
