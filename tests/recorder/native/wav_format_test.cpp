#include <gtest/gtest.h>

#include <vector>

#include "wav_format.h"

namespace krrec {
namespace {

TEST(WavHeader, CanonicalPcmLayout) {
    // 48000 Hz stereo, 1000 bytes of data, byte by byte.
    const std::vector<unsigned char> expected = {
        'R', 'I', 'F', 'F', 0x0C, 0x04, 0x00, 0x00,  // 36 + 1000
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        0x10, 0x00, 0x00, 0x00,                      // format record of 16 bytes
        0x01, 0x00, 0x02, 0x00,                      // PCM, 2 channels
        0x80, 0xBB, 0x00, 0x00,                      // 48000 Hz
        0x00, 0xEE, 0x02, 0x00,                      // 192000 bytes per second
        0x04, 0x00, 0x10, 0x00,                      // 4 bytes per frame, 16 bits
        'd', 'a', 't', 'a', 0xE8, 0x03, 0x00, 0x00,  // 1000
    };
    const auto header = wav_header(48000, 2, 1000);
    EXPECT_EQ(std::vector<unsigned char>(header.begin(), header.end()), expected);
}

TEST(WavHeader, MonoRatesAndSizes) {
    const auto header = wav_header(44100, 1, 0x12345678);
    EXPECT_EQ(header[22], 1);
    EXPECT_EQ(header[24] | header[25] << 8 | header[26] << 16, 44100);
    EXPECT_EQ(header[28] | header[29] << 8 | header[30] << 16, 88200);
    EXPECT_EQ(header[32], 2);
    const unsigned char size[] = {0x78, 0x56, 0x34, 0x12};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(header[40 + i], size[i]);
    EXPECT_EQ(header[4], 0x78 + 36);
}

TEST(WavHeader, LargestDataFitsTheRiffSizeInWholeFrames) {
    for (unsigned channels : {1u, 2u}) {
        const std::uint64_t largest = wav_max_data_bytes(channels);
        EXPECT_EQ(largest % (2 * channels), 0u);
        EXPECT_LE(largest + 36, 0xFFFFFFFFull);
        EXPECT_GT(largest + 36 + 2 * channels, 0xFFFFFFFFull) << "one more frame would not fit";
    }
}

}  // namespace
}  // namespace krrec
