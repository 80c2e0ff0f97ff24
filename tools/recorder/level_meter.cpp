#include "level_meter.h"

#include <cmath>
#include <cstdio>

namespace krrec {
namespace {

void raise_to(std::atomic<int>& slot, int value) {
    int seen = slot.load(std::memory_order_relaxed);
    while (value > seen && !slot.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

std::string channel_peaks(const Progress& p, const char* separator) {
    static const char* const kLabels[2][kMaxChannels] = {{"M", ""}, {"L", "R"}};
    const unsigned layout = p.channels >= 2 ? 1 : 0;
    std::string text;
    for (unsigned c = 0; c < p.channels && c < kMaxChannels; ++c) {
        if (c > 0) text += separator;
        text += kLabels[layout][c];
        text += ' ';
        text += format_dbfs(p.peaks[c]);
    }
    return text;
}

}  // namespace

void PeakMeter::add(const unsigned char* pcm, std::size_t frames) {
    int peaks[kMaxChannels] = {};
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < channels_; ++c) {
            const unsigned char* at = pcm + (f * channels_ + c) * 2;
            const int sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
            const int magnitude = sample < 0 ? -sample : sample;
            if (magnitude > peaks[c]) peaks[c] = magnitude;
        }
    }
    for (unsigned c = 0; c < channels_; ++c) {
        raise_to(recent_[c], peaks[c]);
        raise_to(overall_[c], peaks[c]);
    }
}

int PeakMeter::take_recent(unsigned channel) { return recent_[channel].exchange(0, std::memory_order_relaxed); }

std::string format_dbfs(int peak) {
    if (peak <= 0) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(peak / 32768.0));
    return text;
}

std::string format_status(const Progress& p) {
    const long long tenths = std::llround(p.seconds * 10.0);
    char head[96];
    std::snprintf(head, sizeof head, "%02lld:%02lld.%lld  %llu frames  ", tenths / 600, (tenths / 10) % 60, tenths % 10,
                  static_cast<unsigned long long>(p.frames));
    char tail[48];
    std::snprintf(tail, sizeof tail, "  lost %llu", static_cast<unsigned long long>(p.lost));
    return head + channel_peaks(p, "  ") + tail;
}

std::string format_summary(const Progress& p, unsigned rate, const std::string& path) {
    const char* layout = p.channels >= 2 ? "stereo" : "mono";
    const double perSecond = rate > 0 ? static_cast<double>(rate) : 1.0;
    char head[160];
    std::string text;
    if (p.frames == 0) {
        // Nothing reached the file: no duration, no peak of nothing.
        std::snprintf(head, sizeof head, "recorded 0 frames (%s, %u Hz): no file written, ", layout, rate);
        text = head + path + " left as it was";
    } else {
        std::snprintf(head, sizeof head, "recorded %llu frames (%.3f s, %s, %u Hz) to ",
                      static_cast<unsigned long long>(p.frames), static_cast<double>(p.frames) / perSecond, layout, rate);
        text = head + path + "; peak " + channel_peaks(p, ", ");
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, "; lost %llu frames", static_cast<unsigned long long>(p.lost));
    text += tail;
    if (p.lost > 0) {
        std::snprintf(tail, sizeof tail, " (%.3f s of audio)", static_cast<double>(p.lost) / perSecond);
        text += tail;
    }
    return text;
}

}  // namespace krrec
