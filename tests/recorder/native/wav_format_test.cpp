/*
 * Checks the headers that wav_header builds in memory from a layout and a number of data bytes.
 * The helpers read numbers, tags and the list of chunks back out of the header, and the tests
 * compare them with fixed offsets and sums. Three shapes are covered: the plain 44-byte PCM
 * header, the extensible one, and the one with a reserve that turns from JUNK into ds64 when the
 * file outgrows a RIFF size. The last test checks the largest data size allowed without that
 * reserve.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wav_format.h"

namespace krrec {
namespace {

// Just the first h.size bytes belong to the header, so comparisons must stop there.
std::vector<unsigned char> bytes_of(const WavHeader& h) { return {h.bytes.begin(), h.bytes.begin() + h.size}; }

std::uint32_t u32_at(const WavHeader& h, std::size_t at) {
    // Bytes are promoted to int before the shift. The top byte is cast first, as a value of 0x80
    // or more shifted by 24 would run into the sign bit.
    return h.bytes[at] | h.bytes[at + 1] << 8 | h.bytes[at + 2] << 16 | static_cast<std::uint32_t>(h.bytes[at + 3]) << 24;
}

std::uint64_t u64_at(const WavHeader& h, std::size_t at) {
    return u32_at(h, at) | static_cast<std::uint64_t>(u32_at(h, at + 4)) << 32;
}

std::string tag_at(const WavHeader& h, std::size_t at) { return std::string(h.bytes.begin() + at, h.bytes.begin() + at + 4); }

// The chunks after "WAVE": tag and size, in order.
std::vector<std::pair<std::string, std::uint32_t>> chunks(const WavHeader& h) {
    std::vector<std::pair<std::string, std::uint32_t>> list;
    // Offset 12 is the first byte after the RIFF tag, the size and "WAVE". Eight bytes must be
    // left for a tag and a size.
    for (std::size_t at = 12; at + 8 <= h.size;) {
        list.emplace_back(tag_at(h, at), u32_at(h, at + 4));
        // The data chunk's contents are not in the header, and its size may be 0xFFFFFFFF in an
        // RF64 file, so the walk ends here instead of stepping over it.
        if (tag_at(h, at) == "data") break;
        at += 8 + u32_at(h, at + 4);
    }
    return list;
}

TEST(WavHeader, CanonicalPcmLayout) {
    // 48000 Hz stereo, 1000 bytes of data, byte by byte: the header 16-bit
    // mono and stereo files have always had.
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
    const WavHeader header = wav_header({48000, 2, SampleFormat::Int16, false}, 1000);
    EXPECT_EQ(bytes_of(header), expected);
    EXPECT_FALSE(header.rf64);
}

TEST(WavHeader, MonoRatesAndSizes) {
    // The four bytes of 0x12345678 all differ, so a swapped or misplaced byte shows up. A mono
    // frame has 2 bytes, which gives 44100 * 2 = 88200 bytes per second.
    const WavHeader header = wav_header({44100, 1, SampleFormat::Int16, false}, 0x12345678);
    ASSERT_EQ(header.size, kWavHeaderBytes);
    EXPECT_EQ(header.bytes[22], 1);
    EXPECT_EQ(u32_at(header, 24), 44100u);
    EXPECT_EQ(u32_at(header, 28), 88200u);
    EXPECT_EQ(header.bytes[32], 2);
    EXPECT_EQ(u32_at(header, 40), 0x12345678u);
    EXPECT_EQ(u32_at(header, 4), 0x12345678u + 36);
}

// More than two channels, or samples other than 16-bit integers, call for the extensible format
// record of 40 bytes; 16-bit with three channels is the smallest step past the plain header. Float
// files also carry a fact chunk between the format record and the data.
TEST(WavHeader, ExtensibleForMoreChannelsOrAnotherFormat) {
    const struct {
        unsigned channels;
        SampleFormat format;
        unsigned bits;
        unsigned char subFormat;  // 1 PCM, 3 IEEE float
        bool fact;
    } cases[] = {
        {8, SampleFormat::Int16, 16, 1, false},   {2, SampleFormat::Int24, 24, 1, false},
        {32, SampleFormat::Int32, 32, 1, false},  {1, SampleFormat::Float32, 32, 3, true},
        {64, SampleFormat::Float32, 32, 3, true}, {3, SampleFormat::Int16, 16, 1, false},
    };
    // The sub-format GUID's tail, the same for PCM and float.
    const unsigned char tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels of " + std::to_string(c.bits) + " bits");
        const WavLayout layout{96000, c.channels, c.format, false};
        const std::uint64_t frames = 1001;  // odd: a 24-bit mono or stereo data chunk needs its pad byte
        const std::uint64_t data = frames * wav_frame_bytes(layout);
        const WavHeader h = wav_header(layout, data);
        ASSERT_EQ(h.size, wav_header_bytes(layout));
        std::vector<std::pair<std::string, std::uint32_t>> expected = {{"fmt ", 40}};
        if (c.fact) expected.emplace_back("fact", 4);
        expected.emplace_back("data", static_cast<std::uint32_t>(data));
        EXPECT_EQ(chunks(h), expected);
        // The RIFF size leaves out its own tag and size field, hence the 8 taken off the header.
        EXPECT_EQ(u32_at(h, 4), h.size - 8 + data + (data & 1)) << "the RIFF size counts the pad byte";
        // 0xFFFE marks the extensible record. The real format, PCM or float, is the first number
        // of the sub-format GUID at offset 44.
        EXPECT_EQ(h.bytes[20] | h.bytes[21] << 8, 0xFFFE);
        EXPECT_EQ(h.bytes[22] | h.bytes[23] << 8, static_cast<int>(c.channels));
        EXPECT_EQ(u32_at(h, 24), 96000u);
        // For example 8 channels of 16 bits make 16 bytes per frame and, at 96000 Hz, 1536000
        // bytes per second.
        const unsigned blockAlign = c.channels * c.bits / 8;
        EXPECT_EQ(u32_at(h, 28), 96000u * blockAlign);
        EXPECT_EQ(h.bytes[32] | h.bytes[33] << 8, static_cast<int>(blockAlign));
        EXPECT_EQ(h.bytes[34], c.bits);
        EXPECT_EQ(h.bytes[36], 22) << "extension size";
        EXPECT_EQ(h.bytes[38], c.bits) << "valid bits";
        EXPECT_EQ(u32_at(h, 40), 0u) << "channel mask";
        EXPECT_EQ(h.bytes[44], c.subFormat);
        EXPECT_EQ(h.bytes[45], 0);
        EXPECT_EQ(std::memcmp(&h.bytes[46], tail, sizeof tail), 0);
        if (c.fact) {
            // The format record ends at 12 + 8 + 40 = 60; after the fact chunk's tag and size its
            // value is at 68.
            EXPECT_EQ(u32_at(h, 68), frames) << "the fact chunk counts the frames";
        }
    }
}

TEST(WavHeader, Rf64ReserveIsAJunkChunkThatBecomesDs64PastTheLimit) {
    for (SampleFormat format : {SampleFormat::Int16, SampleFormat::Int24, SampleFormat::Float32}) {
        const WavLayout layout{48000, 2, format, true};
        const std::uint64_t frameBytes = wav_frame_bytes(layout);
        const std::size_t size = wav_header_bytes(layout);
        SCOPED_TRACE(format_option_name(format));

        // Under the limit: RIFF, its JUNK chunk of the ds64 record's size first.
        const std::uint64_t small = 1000 * frameBytes;
        const WavHeader before = wav_header(layout, small);
        ASSERT_EQ(before.size, size);
        EXPECT_FALSE(before.rf64);
        EXPECT_EQ(tag_at(before, 0), "RIFF");
        EXPECT_EQ(u32_at(before, 4), size - 8 + small);
        // 28 bytes is what ds64 needs: three 64-bit numbers and a 32-bit table length. The two can
        // thus change places without moving anything behind them.
        EXPECT_EQ(chunks(before).front(), std::make_pair(std::string("JUNK"), 28u));
        EXPECT_EQ(chunks(before).back(), std::make_pair(std::string("data"), static_cast<std::uint32_t>(small)));

        // The largest data a RIFF size holds, and one frame more.
        const std::uint64_t fits = (kRiffSizeLimit - (size - 8)) / frameBytes * frameBytes;
        EXPECT_FALSE(wav_header(layout, fits).rf64);
        const std::uint64_t past = fits + frameBytes;
        const WavHeader after = wav_header(layout, past);
        ASSERT_EQ(after.size, size) << "the header keeps its size: the data stays where it is";
        EXPECT_TRUE(after.rf64);
        EXPECT_EQ(tag_at(after, 0), "RF64");
        // The 32-bit sizes are all ones in RF64, which sends a reader to the 64-bit sizes in ds64.
        EXPECT_EQ(u32_at(after, 4), 0xFFFFFFFFu);
        EXPECT_EQ(tag_at(after, 12), "ds64");
        EXPECT_EQ(u32_at(after, 16), 28u);
        EXPECT_EQ(u64_at(after, 20), size - 8 + past + (past & 1)) << "RIFF size";
        EXPECT_EQ(u64_at(after, 28), past) << "data size";
        EXPECT_EQ(u64_at(after, 36), past / frameBytes) << "sample count";
        EXPECT_EQ(u32_at(after, 44), 0u) << "no table";
        EXPECT_EQ(chunks(after).back(), std::make_pair(std::string("data"), 0xFFFFFFFFu));
        // The rest of the header is that of the RIFF file.
        EXPECT_EQ(std::memcmp(&after.bytes[48], &before.bytes[48], size - 48 - 4 - (format == SampleFormat::Float32 ? 8 : 0)), 0);
        if (format == SampleFormat::Float32) {
            EXPECT_EQ(chunks(after)[2], std::make_pair(std::string("fact"), 4u));
            EXPECT_EQ(u32_at(after, size - 12), 0xFFFFFFFFu) << "the fact chunk defers to ds64";
        }
    }
}

TEST(WavHeader, ALoweredLimitMakesRf64Early) {
    const WavLayout layout{48000, 8, SampleFormat::Int32, true};
    // The limit is a parameter, so the switch can be checked with small numbers: 1000 bytes and
    // the header stay below 100000, 200000 do not.
    const std::uint64_t limit = 100000;
    EXPECT_FALSE(wav_header(layout, 1000, limit).rf64);
    const WavHeader h = wav_header(layout, 200000, limit);
    EXPECT_TRUE(h.rf64);
    EXPECT_EQ(u64_at(h, 28), 200000u);
    // Without the reserve there is no RF64, only the most the file holds.
    EXPECT_FALSE(wav_header({48000, 8, SampleFormat::Int32, false}, 200000, limit).rf64);
}

TEST(WavHeader, LargestDataWithoutTheReserveFitsTheRiffSizeInWholeFrames) {
    for (unsigned channels : {1u, 2u, 3u}) {
        for (SampleFormat format : {SampleFormat::Int16, SampleFormat::Int24, SampleFormat::Float32}) {
            const WavLayout layout{48000, channels, format, false};
            const std::uint64_t frameBytes = wav_frame_bytes(layout);
            // Being a multiple of the frame size is not enough, as 0 would be one too; the last
            // check of the loop makes sure that no room for another frame is given away.
            const std::uint64_t largest = wav_max_data_bytes(layout);
            EXPECT_EQ(largest % frameBytes, 0u);
            EXPECT_LE(wav_riff_size(layout, largest), kRiffSizeLimit);
            EXPECT_GT(wav_riff_size(layout, largest + frameBytes), kRiffSizeLimit) << "one more frame would not fit";
        }
    }
    // The plain stereo header's figure, as before.
    EXPECT_EQ(wav_max_data_bytes({48000, 2, SampleFormat::Int16, false}), 0xFFFFFFFFull - 36 - (0xFFFFFFFFull - 36) % 4);
}

}  // namespace
}  // namespace krrec
