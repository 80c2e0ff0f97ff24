#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "level_meter.h"

namespace krrec {
namespace {

std::vector<unsigned char> pcm(const std::vector<std::int16_t>& samples) {
    std::vector<unsigned char> bytes;
    for (std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    return bytes;
}

TEST(PeakMeter, KeepsTheChannelsOfAStereoStreamApart) {
    PeakMeter meter(2);
    const auto a = pcm({100, -16384, -200, 300, 50, 0});
    meter.add(a.data(), 3);
    EXPECT_EQ(meter.take_recent(0), 200);
    EXPECT_EQ(meter.take_recent(1), 16384);
    EXPECT_EQ(meter.take_recent(0), 0) << "take_recent starts afresh";

    const auto b = pcm({-32768, 1});
    meter.add(b.data(), 1);
    EXPECT_EQ(meter.take_recent(0), 32768);
    EXPECT_EQ(meter.overall(0), 32768);
    EXPECT_EQ(meter.overall(1), 16384);
}

TEST(PeakMeter, Decibels) {
    const struct {
        int peak;
        const char* text;
    } cases[] = {{32768, "0.0 dBFS"}, {16384, "-6.0 dBFS"}, {3277, "-20.0 dBFS"}, {1, "-90.3 dBFS"}, {0, "-inf dBFS"}};
    for (const auto& c : cases) EXPECT_EQ(format_dbfs(c.peak), c.text) << c.peak;
}

TEST(PeakMeter, StatusAndSummaryTexts) {
    Progress p;
    p.seconds = 63.25;
    p.frames = 3036000;
    p.lost = 7;
    p.channels = 2;
    p.peaks[0] = 16384;
    p.peaks[1] = 0;
    EXPECT_EQ(format_status(p), "01:03.3  3036000 frames  L -6.0 dBFS  R -inf dBFS  lost 7");
    // The duration is that of the frames in the file (63.250 s at 48 kHz),
    // not the time the recording ran; the lost frames are stated apart.
    p.seconds = 80.0;
    EXPECT_EQ(format_summary(p, 48000, "out.wav"),
              "recorded 3036000 frames (63.250 s, stereo, 48000 Hz) to out.wav; peak L -6.0 dBFS, R -inf dBFS; "
              "lost 7 frames (0.000 s of audio)");
    p.channels = 1;
    p.lost = 44100;
    EXPECT_EQ(format_summary(p, 44100, "m.wav"),
              "recorded 3036000 frames (68.844 s, mono, 44100 Hz) to m.wav; peak M -6.0 dBFS; lost 44100 frames "
              "(1.000 s of audio)");
    p.lost = 0;
    EXPECT_EQ(format_summary(p, 44100, "m.wav"),
              "recorded 3036000 frames (68.844 s, mono, 44100 Hz) to m.wav; peak M -6.0 dBFS; lost 0 frames");
    // No frame in the file: no duration and no peak.
    p.frames = 0;
    EXPECT_EQ(format_summary(p, 44100, "m.wav"),
              "recorded 0 frames (mono, 44100 Hz): no file written, m.wav left as it was; lost 0 frames");
}

}  // namespace
}  // namespace krrec
