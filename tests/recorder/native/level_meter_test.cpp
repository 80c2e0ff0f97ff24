/*
 * Feeds hand-made sample bytes to PeakMeter and compares the peaks it reports per channel, then
 * checks the texts made from peaks and from a filled-in Progress. The meter takes interleaved
 * frames and keeps two peaks per channel: a recent one that reading resets, and an overall one
 * that stays. The formatting tests need no meter; they change one Progress step by step, so each
 * expectation depends on the assignments above it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "level_meter.h"

namespace krrec {
namespace {

std::vector<unsigned char> pcm(const std::vector<std::int16_t>& samples) {
    std::vector<unsigned char> bytes;
    for (std::int16_t s : samples) {
        // Going through the unsigned type makes the shift below well defined for negative samples:
        // -200 becomes 0xFF38 and is stored as 38 FF, low byte first.
        const auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    return bytes;
}

TEST(PeakMeter, KeepsTheChannelsOfAStereoStreamApart) {
    PeakMeter meter(2);
    // Three frames of two interleaved samples: the left channel gets 100, -200, 50 and the right
    // one -16384, 300, 0. The largest magnitudes are 200 and 16384, so the sign must not matter.
    const auto a = pcm({100, -16384, -200, 300, 50, 0});
    meter.add(a.data(), 3);
    EXPECT_EQ(meter.take_recent(0), 200 / 32768.0);
    EXPECT_EQ(meter.take_recent(1), 0.5);
    EXPECT_EQ(meter.take_recent(0), 0) << "take_recent starts afresh";

    // -32768 has no positive counterpart in 16 bits, yet must count as exactly full scale.
    const auto b = pcm({-32768, 1});
    meter.add(b.data(), 1);
    EXPECT_EQ(meter.take_recent(0), 1.0);
    EXPECT_EQ(meter.overall(0), 1.0);
    // The right channel's newest sample is 1, and its recent peak was already taken; the overall
    // peak still comes from the first block.
    EXPECT_EQ(meter.overall(1), 0.5);
}

TEST(PeakMeter, Decibels) {
    // The figure is 20 * log10(peak): half of full scale gives -6.02, and the smallest 16-bit
    // step, 1/32768, gives -90.31. Silence has no finite logarithm and gets its own text.
    const struct {
        int peak;
        const char* text;
    } cases[] = {{32768, "0.0 dBFS"}, {16384, "-6.0 dBFS"}, {3277, "-20.0 dBFS"}, {1, "-90.3 dBFS"}, {0, "-inf dBFS"}};
    for (const auto& c : cases) EXPECT_EQ(format_dbfs(c.peak / 32768.0), c.text) << c.peak;
    EXPECT_EQ(format_dbfs(2.0), "6.0 dBFS") << "float samples may pass full scale";
    EXPECT_EQ(format_dbfs(HUGE_VAL), "+inf dBFS");
}

TEST(PeakMeter, StatusAndSummaryTexts) {
    Progress p;
    p.seconds = 63.25;
    p.frames = 3036000;
    p.lost = 7;
    p.channels = 2;
    p.peaks[0] = 0.5;
    p.peaks[1] = 0;
    // 63.25 s is shown as 1 minute and 3.3 seconds, half a tenth being rounded up.
    EXPECT_EQ(format_status(p), "01:03.3  3036000 frames  L -6.0 dBFS  R -inf dBFS  lost 7");
    // The duration is that of the frames in the file (63.250 s at 48 kHz),
    // not the time the recording ran; the lost frames are stated apart.
    p.seconds = 80.0;
    // 3036000 / 48000 is 63.250, whatever p.seconds holds. Seven lost frames last about 0.00015 s,
    // which rounds to 0.000 but is still stated.
    EXPECT_EQ(format_summary(p, 48000, "out.wav"),
              "recorded 3036000 frames (63.250 s, stereo, 48000 Hz) to out.wav; peak L -6.0 dBFS, R -inf dBFS; "
              "lost 7 frames (0.000 s of audio)");
    p.channels = 1;
    p.lost = 44100;
    EXPECT_EQ(format_summary(p, 44100, "m.wav"),
              "recorded 3036000 frames (68.844 s, mono, 44100 Hz) to m.wav; peak M -6.0 dBFS; lost 44100 frames "
              "(1.000 s of audio)");
    // With nothing lost, the bracket with the lost time goes away as well.
    p.lost = 0;
    EXPECT_EQ(format_summary(p, 44100, "m.wav"),
              "recorded 3036000 frames (68.844 s, mono, 44100 Hz) to m.wav; peak M -6.0 dBFS; lost 0 frames");
    // No frame in the file: no duration and no peak.
    p.frames = 0;
    EXPECT_EQ(format_summary(p, 44100, "m.wav"),
              "recorded 0 frames (mono, 44100 Hz): no file written, m.wav left as it was; lost 0 frames");
}

// Full scale in each format, a sample of half of it, the most negative
// value, and, for float, NaN left out and values past full scale kept.
TEST(PeakMeter, EveryFormatAgainstItsFullScale) {
    // The lowest bytes of the two's complement value, low byte first: 0x400000 in three bytes is
    // 00 00 40, half of the 24-bit full scale 0x800000.
    const auto le = [](std::int64_t value, std::size_t bytes) {
        std::vector<unsigned char> out;
        for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
        return out;
    };
    const auto f32 = [](float value) {
        std::vector<unsigned char> out(4);
        std::memcpy(out.data(), &value, 4);
        return out;
    };
    const struct {
        SampleFormat format;
        std::vector<std::vector<unsigned char>> samples;  // 3 channels of one frame each... interleaved
        double peaks[3];
    } cases[] = {
        {SampleFormat::Int24, {le(0x400000, 3), le(-0x800000, 3), le(-1, 3)}, {0.5, 1.0, 1.0 / 8388608}},
        {SampleFormat::Int32, {le(0x40000000, 4), le(INT32_MIN, 4), le(-1, 4)}, {0.5, 1.0, 1.0 / 2147483648.0}},
        {SampleFormat::Int16, {le(0x4000, 2), le(-0x8000, 2), le(0, 2)}, {0.5, 1.0, 0}},
        {SampleFormat::Float32, {f32(-0.5f), f32(2.0f), f32(std::nanf(""))}, {0.5, 2.0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_option_name(c.format));
        std::vector<unsigned char> frames;
        // Two frames: the samples, then silence.
        for (const auto& s : c.samples) frames.insert(frames.end(), s.begin(), s.end());
        // Zero bytes are a zero sample in all four formats. The silent second frame shows that a
        // later, quieter frame does not replace a peak.
        frames.resize(frames.size() * 2, 0);
        PeakMeter meter(3, c.format);
        meter.add(frames.data(), 2);
        for (unsigned ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(meter.overall(ch), c.peaks[ch]) << ch;
    }
}

TEST(PeakMeter, ManyChannelsByInput) {
    Progress p;
    p.frames = 48000;
    p.channels = 3;
    // Peaks go by position in the recording, not by input number: peaks[0] belongs to input 5 and
    // peaks[1] to input 6. The third peak is left at its default and reads as -inf.
    p.inputs = {5, 6, 0};
    p.format = SampleFormat::Int24;
    p.peaks[0] = 0.5;
    p.peaks[1] = 1.0;
    EXPECT_EQ(format_summary(p, 48000, "x.wav"),
              "recorded 48000 frames (1.000 s, 3 channels, 24-bit, 48000 Hz) to x.wav; peak in5 -6.0 dBFS, in6 0.0 "
              "dBFS, in0 -inf dBFS; lost 0 frames");
    // With three channels the status line drops the channel names and rounds the peaks to whole
    // decibels.
    EXPECT_EQ(format_status(p), "00:00.0  48000 frames  peaks -6 0 -inf dBFS  lost 0");
    p.channels = 2;
    // Two channels with an input list are still called stereo, but the peaks are named by input
    // instead of L and R.
    p.inputs = {1, 0};
    p.format = SampleFormat::Float32;
    EXPECT_EQ(format_summary(p, 48000, "x.wav"),
              "recorded 48000 frames (1.000 s, stereo, 32-bit float, 48000 Hz) to x.wav; peak in1 -6.0 dBFS, in0 0.0 "
              "dBFS; lost 0 frames");
}

}  // namespace
}  // namespace krrec
