// The WAV writer on a real file system (under Wine): data first, the header
// rewritten before every write, and the switch to RF64 past the RIFF limit
// (lowered here, or a sparse hole past 4 GiB).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wav_format.h"
#include "wav_writer.h"

namespace krrec {
namespace {

// Gives each test its own target path in the temporary folder and removes the file before and
// after. The helpers read the file through a handle of their own while the writer still has it
// open, and take the expected header from wav_header, so these tests check when and where headers
// are written rather than their layout.
class WavWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep tests that run at the same time away from each
        // other's files.
        const std::string name = std::string("krasio-writer-") + info->name() + "-" + std::to_string(GetCurrentProcessId());
        target_ = std::wstring(folder) + std::wstring(name.begin(), name.end()) + L".wav";
        // A file left by a run that was cut short would spoil the check that the target does not
        // exist yet.
        DeleteFileW(target_.c_str());
    }
    void TearDown() override { DeleteFileW(target_.c_str()); }

    // The first `count` bytes of a file and its size.
    static std::vector<unsigned char> head(const std::wstring& path, std::size_t count, std::uint64_t* size = nullptr) {
        // The writer may hold the file open for writing, and an open that does not share that
        // access would fail. Sharing deletion also keeps this handle from blocking a rename or
        // removal.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // An open that fails gives an empty vector and leaves *size as it was, so callers start it
        // at 0.
        if (file == INVALID_HANDLE_VALUE) return {};
        std::vector<unsigned char> bytes(count);
        DWORD read = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(count), &read, nullptr);
        // A file shorter than count gives a shorter vector, which then differs from the expected
        // header.
        bytes.resize(read);
        LARGE_INTEGER length{};
        GetFileSizeEx(file, &length);
        if (size != nullptr) *size = static_cast<std::uint64_t>(length.QuadPart);
        CloseHandle(file);
        return bytes;
    }
    static bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // Spelled out here and not asked of the writer: the check that no such file is left means
    // something just as long as both use the same pattern.
    std::wstring temp_name() const { return target_ + L".krasio-" + std::to_wstring(GetCurrentProcessId()) + L".part"; }

    static std::vector<unsigned char> header_bytes(const WavLayout& layout, std::uint64_t data, std::uint64_t limit = kRiffSizeLimit) {
        const WavHeader h = wav_header(layout, data, limit);
        return {h.bytes.begin(), h.bytes.begin() + h.size};
    }

    std::wstring target_;
};

TEST_F(WavWriterTest, PlainStereoIsTheCanonicalFileAndTakesTheTargetsPlaceWithTheFirstFrames) {
    const WavLayout layout{48000, 2, SampleFormat::Int16, false};
    WavWriter wav;
    ASSERT_TRUE(wav.create(target_)) << wav.error();
    ASSERT_TRUE(wav.set_format(layout));
    EXPECT_FALSE(exists(target_)) << "no frame yet: the target is not touched";
    const std::vector<unsigned char> frames(4000, 0x11);
    ASSERT_TRUE(wav.write(frames.data(), frames.size()));
    // Looked at before finish: the first write alone has to put the file in the target's place and
    // leave no temporary name behind.
    EXPECT_TRUE(exists(target_));
    EXPECT_FALSE(exists(temp_name()));
    ASSERT_TRUE(wav.finish());
    std::uint64_t size = 0;
    const auto bytes = head(target_, 44, &size);
    EXPECT_EQ(bytes, header_bytes(layout, 4000));
    EXPECT_EQ(size, 44u + 4000u);
    EXPECT_FALSE(wav.rf64());
}

TEST_F(WavWriterTest, TheHeaderCountsEachWriteBeforeItAndAnOddChunkEndsWithItsPad) {
    // 24-bit mono: 3-byte frames, so the data chunk can be odd.
    const WavLayout layout{44100, 1, SampleFormat::Int24, true};
    WavWriter wav;
    ASSERT_TRUE(wav.create(target_));
    ASSERT_TRUE(wav.set_format(layout));
    const std::size_t headerSize = wav_header_bytes(layout);
    // 333 frames make 999 bytes, so the total after the three writes is 999, 1998 and 2997: odd,
    // even, odd.
    const std::vector<unsigned char> frames(3 * 333, 0x22);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(wav.write(frames.data(), frames.size()));
        std::uint64_t size = 0;
        // Read while the writer is open: the header must already match the data so far, so that a
        // recording that breaks off is still a readable file.
        EXPECT_EQ(head(target_, headerSize, &size), header_bytes(layout, i * frames.size())) << i;
        EXPECT_EQ(size, headerSize + i * frames.size()) << "no pad byte while recording";
    }
    ASSERT_TRUE(wav.finish());
    std::uint64_t size = 0;
    // Asking for 0 bytes fetches just the file size.
    head(target_, 0, &size);
    EXPECT_EQ(size, headerSize + 3 * frames.size() + 1) << "the pad byte after the odd chunk";
}

TEST_F(WavWriterTest, PassingTheRiffLimitTurnsTheReserveIntoDs64) {
    for (SampleFormat format : {SampleFormat::Int16, SampleFormat::Int32, SampleFormat::Float32}) {
        SCOPED_TRACE(format_option_name(format));
        const WavLayout layout{48000, 8, format, true};
        const std::uint64_t limit = 100000;
        WavWriter wav;
        // Set before create, so that the lowered limit holds from the first header on.
        wav.set_riff_limit_for_tests(limit);
        ASSERT_TRUE(wav.create(target_));
        ASSERT_TRUE(wav.set_format(layout));
        const std::size_t headerSize = wav_header_bytes(layout);
        const std::vector<unsigned char> block(wav_frame_bytes(layout) * 256, 0x33);
        std::uint64_t written = 0;
        // Going on to three times the limit covers many writes after the switch as well. In 16-bit
        // the block has 4096 bytes: 24 of them make 98304 and the file is still RIFF, the 25th
        // makes 102400 and turns it into RF64.
        while (written < 3 * limit) {
            ASSERT_TRUE(wav.write(block.data(), block.size())) << wav.error();
            written += block.size();
            const auto bytes = head(target_, headerSize);
            ASSERT_EQ(bytes, header_bytes(layout, written, limit));
            // The limit applies to the RIFF size, which is the header without its first 8 bytes
            // plus the data. The frames have an even number of bytes here, so there is no pad byte
            // to add.
            const bool past = headerSize - 8 + written > limit;
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), past ? "RF64" : "RIFF") << written;
            EXPECT_EQ(wav.rf64(), past);
        }
        ASSERT_TRUE(wav.finish());
        std::uint64_t size = 0;
        EXPECT_EQ(head(target_, headerSize, &size), header_bytes(layout, written, limit));
        EXPECT_EQ(size, headerSize + written);
        // The next format uses the same path and must not find this file there.
        DeleteFileW(target_.c_str());
    }
}

TEST_F(WavWriterTest, WithoutTheReserveTheFileStopsFullKeepingWholeFrames) {
    const WavLayout layout{48000, 2, SampleFormat::Int16, false};
    WavWriter wav;
    // The plain header adds 44 - 8 = 36 to the RIFF size.
    wav.set_riff_limit_for_tests(10036);  // room for 10000 bytes of data
    ASSERT_TRUE(wav.create(target_));
    ASSERT_TRUE(wav.set_format(layout));
    const std::vector<unsigned char> block(4096, 0x44);
    bool ok = true;
    // Two blocks make 8192 bytes. Of the third, the first 1808 bytes, or 452 frames, still fit:
    // the write takes them and then returns false, so false does not mean that nothing was
    // written.
    for (int i = 0; i < 4 && ok; ++i) ok = wav.write(block.data(), block.size());
    EXPECT_FALSE(ok);
    EXPECT_EQ(wav.error_kind(), WriteError::SizeLimit);
    EXPECT_EQ(wav.data_bytes(), 10000u);
    // The file is still finished after the refusal, and its header must count the 10000 bytes that
    // were kept.
    wav.finish();
    std::uint64_t size = 0;
    EXPECT_EQ(head(target_, 44, &size), header_bytes(layout, 10000));
    EXPECT_EQ(size, 44u + 10000u);
}

TEST_F(WavWriterTest, AFilePastFourGibibytesIsRf64) {
    // A hole of silence past 4 GiB (sparse where the file system allows),
    // then real frames: the sizes of the ds64 record are those of the file.
    const WavLayout layout{48000, 2, SampleFormat::Int24, true};
    const std::size_t headerSize = wav_header_bytes(layout);
    // 2^32 / 6 rounds down to 715827882 frames; with 1000 more the hole is 4294973292 bytes, 5996
    // past 4 GiB. The limit is not lowered here, so this is the switch at its real size.
    const std::uint64_t hole = 6 * ((1ull << 32) / 6 + 1000);  // whole frames
    WavWriter wav;
    ASSERT_TRUE(wav.create(target_));
    ASSERT_TRUE(wav.set_format(layout));
    ASSERT_TRUE(wav.skip_for_tests(hole)) << wav.error();
    const std::vector<unsigned char> block(6 * 512, 0x55);
    // This write follows the hole, so its header has to count the skipped bytes along with its own
    // 3072.
    ASSERT_TRUE(wav.write(block.data(), block.size())) << wav.error();
    ASSERT_TRUE(wav.finish());
    const std::uint64_t data = hole + block.size();
    std::uint64_t size = 0;
    const auto bytes = head(target_, headerSize, &size);
    EXPECT_EQ(bytes, header_bytes(layout, data));
    EXPECT_TRUE(wav.rf64());
    EXPECT_EQ(size, headerSize + data);
    // The slices below need these bytes; if the file could not be read, the vector would be empty
    // and the iterators would run past its end.
    ASSERT_GE(bytes.size(), 40u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "ds64");
}

}  // namespace
}  // namespace krrec
