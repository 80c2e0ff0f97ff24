// The stream conversion over the whole input space of each type: every
// 16-bit value, every 24-bit pattern, every 32-bit pattern of the 4-byte
// types. Each pattern passes once through each distinct stream kernel table
// this processor runs in the Int32 format (the whole word, whose upper bytes
// the Int24 and Int16 writers take) and the Float32 format (the other
// decoders), and through the table the library chooses here in all four
// formats; the writers' narrowing does not depend on the type, and every set
// writes every format from random buffers in stream_convert_test.cpp. Each
// pattern lies in one channel of a stream whose width changes from chunk to
// chunk (1 to 16 channels, so every writer path and channel position is
// used). The 4-byte types are checked against a direct statement of the
// rule, which in turn is checked against the reference model on a sample of
// patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/stream_convert.h"
#include "capture/stream_kernels.h"
#include "four_byte_rule.h"
#include "sample_reference.h"

using namespace krasio;

using reference::FourByteRule;

namespace {

const OutputFormat kFormats[] = {OutputFormat::Int16, OutputFormat::Int24, OutputFormat::Int32, OutputFormat::Float32};

const ASIOSampleTypeCode kFourByteTypes[] = {
    ASIOSTInt32LSB,   ASIOSTInt32MSB,   ASIOSTFloat32LSB, ASIOSTFloat32MSB, ASIOSTInt32LSB16, ASIOSTInt32LSB18,
    ASIOSTInt32LSB20, ASIOSTInt32LSB24, ASIOSTInt32MSB16, ASIOSTInt32MSB18, ASIOSTInt32MSB20, ASIOSTInt32MSB24,
};
const ASIOSampleTypeCode kNarrowTypes[] = {ASIOSTInt16LSB, ASIOSTInt16MSB, ASIOSTInt24LSB, ASIOSTInt24MSB};

class DirectStreamRule : public ::testing::TestWithParam<ASIOSampleTypeCode> {};

TEST_P(DirectStreamRule, MatchesReference) {
    const ASIOSampleTypeCode type = GetParam();
    const FourByteRule rule(type);
    for (std::uint64_t p = 0; p <= 0xFFFFFFFFull; p += 4093) {
        const std::uint32_t raw = static_cast<std::uint32_t>(p);
        unsigned char bytes[4];
        std::memcpy(bytes, &raw, 4);
        ASSERT_EQ(rule.word(raw), reference::expected_word(type, bytes)) << "pattern " << raw;
        const reference::Bytes single = reference::expected_output(type, bytes, OutputFormat::Float32);
        std::uint32_t expected;
        std::memcpy(&expected, single.data(), 4);
        ASSERT_EQ(rule.single(raw), expected) << "pattern " << raw;
    }
}

INSTANTIATE_TEST_SUITE_P(FourByteTypes, DirectStreamRule, ::testing::ValuesIn(kFourByteTypes),
                         [](const auto& info) { return reference::type_name(info.param); });

// The sets whose stream kernels differ: a set that shares another's table
// is checked through that one.
std::vector<KernelSet> distinct_sets() {
    std::vector<KernelSet> sets;
    std::vector<const StreamKernels*> seen;
    for (KernelSet set : kKernelSets) {
        if (!kernel_set_supported(set)) continue;
        const StreamKernels* table = &stream_kernels(set);
        if (std::find(seen.begin(), seen.end(), table) != seen.end()) continue;
        seen.push_back(table);
        sets.push_back(set);
    }
    return sets;
}

// Stream widths, chunk by chunk; each divides the chunk.
const std::size_t kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16};
constexpr std::size_t kChunk = 5040;

// Per pattern of a chunk its word and single; the narrow types' from tables
// of the reference model made once.
class PatternSource {
public:
    explicit PatternSource(ASIOSampleTypeCode type)
        : rule_(type), size_(reference::sample_size(type)),
          count_(std::uint64_t{1} << (8 * size_)) {
        if (size_ == 4) return;
        words_.resize(count_);
        singles_.resize(count_);
        for (std::uint32_t p = 0; p < count_; ++p) {
            unsigned char bytes[4];
            std::memcpy(bytes, &p, sizeof bytes);
            words_[p] = reference::expected_word(type, bytes);
            const reference::Bytes single = reference::expected_output(type, bytes, OutputFormat::Float32);
            std::memcpy(&singles_[p], single.data(), 4);
        }
    }
    std::uint64_t count() const { return count_; }
    std::size_t size() const { return size_; }
    void fill(std::uint64_t base, std::size_t n, unsigned char* samples, std::int32_t* words,
              std::uint32_t* singles) const {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t p = static_cast<std::uint32_t>(base + i);
            std::memcpy(samples + size_ * i, &p, size_);
            if (size_ == 4) {
                words[i] = rule_.word(p);
                singles[i] = rule_.single(p);
            } else {
                words[i] = words_[p];
                singles[i] = singles_[p];
            }
        }
    }

private:
    FourByteRule rule_;
    std::size_t size_;
    std::uint64_t count_;
    std::vector<std::int32_t> words_;
    std::vector<std::uint32_t> singles_;
};

struct Outcome {
    std::atomic<std::uint64_t> wrongChunks{0};
    std::atomic<std::uint64_t> firstWrong{~std::uint64_t{0}};
};

class EveryStreamPattern : public ::testing::TestWithParam<ASIOSampleTypeCode> {};

TEST_P(EveryStreamPattern, EveryFormatEverySet) {
    const ASIOSampleTypeCode type = GetParam();
    const PatternSource patterns(type);
    const std::vector<KernelSet> sets = distinct_sets();
    ASSERT_FALSE(sets.empty());
    // converters[s][f][w]: set s, format f, width w
    std::vector<std::vector<std::vector<StreamConverter>>> converters(sets.size());
    for (std::size_t s = 0; s < sets.size(); ++s) {
        for (OutputFormat format : kFormats) {
            std::vector<StreamConverter> byWidth;
            for (std::size_t width : kWidths) {
                const std::vector<ASIOSampleTypeCode> types(width, type);
                const std::optional<StreamConverter> conv = make_stream_converter(sets[s], format, types.data(), width);
                ASSERT_TRUE(conv.has_value());
                byWidth.push_back(*conv);
            }
            converters[s].push_back(byWidth);
        }
    }
    // Int16 and Int24 with the library's own table only.
    const StreamKernels* chosen = &stream_kernels(best_kernel_set());
    auto checked = [&](std::size_t s, std::size_t f) {
        return kFormats[f] == OutputFormat::Int32 || kFormats[f] == OutputFormat::Float32 ||
               &stream_kernels(sets[s]) == chosen;
    };
    const std::uint64_t chunks = (patterns.count() + kChunk - 1) / kChunk;
    std::atomic<std::uint64_t> next{0};
    std::vector<Outcome> outcomes(sets.size() * 4);
    auto work = [&] {
        std::vector<unsigned char> samples(kChunk * patterns.size());
        std::vector<std::int32_t> words(kChunk);
        std::vector<std::uint32_t> singles(kChunk);
        std::vector<std::uint8_t> expected[4], out(4 * kChunk);
        for (auto& e : expected) e.resize(4 * kChunk);
        for (std::uint64_t c; (c = next.fetch_add(1)) < chunks;) {
            const std::uint64_t base = c * kChunk;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, patterns.count() - base));
            patterns.fill(base, n, samples.data(), words.data(), singles.data());
            // A whole chunk goes through a stream of width channels, channel
            // j reading the j-th of width equal slices; the last, partial
            // chunk through one channel.
            const std::size_t w = n == kChunk ? c % std::size(kWidths) : 0;
            const std::size_t width = kWidths[w];
            const std::size_t frames = n / width;
            for (std::size_t k = 0; k < frames; ++k) {
                for (std::size_t j = 0; j < width; ++j) {
                    const std::size_t i = j * frames + k;
                    const std::size_t at = k * width + j;
                    const std::uint32_t word = static_cast<std::uint32_t>(words[i]);
                    const std::uint16_t top16 = static_cast<std::uint16_t>(word >> 16);
                    const std::uint32_t top24 = word >> 8;
                    std::memcpy(&expected[0][2 * at], &top16, 2);
                    std::memcpy(&expected[1][3 * at], &top24, 3);
                    std::memcpy(&expected[2][4 * at], &word, 4);
                    std::memcpy(&expected[3][4 * at], &singles[i], 4);
                }
            }
            const void* sources[16];
            for (std::size_t j = 0; j < width; ++j) sources[j] = samples.data() + j * frames * patterns.size();
            for (std::size_t s = 0; s < sets.size(); ++s) {
                for (std::size_t f = 0; f < 4; ++f) {
                    if (!checked(s, f)) continue;
                    const std::size_t bytes = frames * width * output_sample_bytes(kFormats[f]);
                    const bool ok = convert_stream(converters[s][f][w], sources, frames, out.data());
                    if (ok && std::memcmp(out.data(), expected[f].data(), bytes) == 0) continue;
                    Outcome& o = outcomes[4 * s + f];
                    o.wrongChunks.fetch_add(1);
                    std::uint64_t at = base;
                    for (std::size_t b = 0; ok && b < bytes; ++b) {
                        if (out[b] != expected[f][b]) {
                            const std::size_t sample = b / output_sample_bytes(kFormats[f]);
                            at = base + (sample % width) * frames + sample / width;
                            break;
                        }
                    }
                    std::uint64_t seen = o.firstWrong.load();
                    while (at < seen && !o.firstWrong.compare_exchange_weak(seen, at)) {}
                }
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    const char* names[] = {"int16", "int24", "int32", "float32"};
    for (std::size_t s = 0; s < sets.size(); ++s) {
        for (std::size_t f = 0; f < 4; ++f) {
            if (!checked(s, f)) continue;
            const Outcome& o = outcomes[4 * s + f];
            EXPECT_EQ(o.wrongChunks.load(), 0u) << kernel_set_name(sets[s]) << ", " << names[f]
                                                << ": first wrong pattern " << o.firstWrong.load();
        }
    }
}

std::vector<ASIOSampleTypeCode> all_patterned_types() {
    std::vector<ASIOSampleTypeCode> types(std::begin(kNarrowTypes), std::end(kNarrowTypes));
    types.insert(types.end(), std::begin(kFourByteTypes), std::end(kFourByteTypes));
    return types;
}

INSTANTIATE_TEST_SUITE_P(Types, EveryStreamPattern, ::testing::ValuesIn(all_patterned_types()),
                         [](const auto& info) { return reference::type_name(info.param); });

}  // namespace
