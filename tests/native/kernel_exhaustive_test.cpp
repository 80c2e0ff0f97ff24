// Every kernel set against the conversion rule over the whole input space of
// each type: every 16-bit value, every 24-bit pattern, every 32-bit pattern
// of the 4-byte types, through the mono kernel and the stereo kernel (both
// sides, each side seeing every pattern), and for a sample of pairs of
// different types through the generic pair path. A set this processor lacks
// is skipped with a message naming it. Built without sanitizers and run on
// several threads, so the 2^32 patterns of a 4-byte type take seconds. The
// 4-byte types are checked against a direct statement of the rule, which in
// turn is checked against the reference model on a sample of patterns. The
// 8-byte floats are swept the same way: every value of their upper 32 bits
// (sign, exponent and the 20 leading mantissa bits), each with a lower half
// of its own, against a direct statement of their rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "capture/capture_format.h"
#include "four_byte_rule.h"
#include "sample_reference.h"

using namespace krasio;

namespace {

using reference::FourByteRule;

const ASIOSampleTypeCode kFourByteTypes[] = {
    ASIOSTInt32LSB,   ASIOSTInt32MSB,   ASIOSTFloat32LSB, ASIOSTFloat32MSB, ASIOSTInt32LSB16, ASIOSTInt32LSB18,
    ASIOSTInt32LSB20, ASIOSTInt32LSB24, ASIOSTInt32MSB16, ASIOSTInt32MSB18, ASIOSTInt32MSB20, ASIOSTInt32MSB24,
};
const ASIOSampleTypeCode kNarrowTypes[] = {ASIOSTInt16LSB, ASIOSTInt16MSB, ASIOSTInt24LSB, ASIOSTInt24MSB};
const ASIOSampleTypeCode kEightByteTypes[] = {ASIOSTFloat64LSB, ASIOSTFloat64MSB};

// The Float64 rule stated directly, for a sample's value as read in its byte
// order: NaN 0, otherwise the product with the full-scale factor, limited to
// +-(2^31 - 1) and truncated; the 16-bit sample is the word's upper half.
std::int16_t float64_pcm(std::uint64_t value) {
    const double x = std::bit_cast<double>(value);
    if (x != x) return 0;
    const double product = std::clamp(x * 2147483647.49999, -2147483647.0, 2147483647.0);
    return static_cast<std::int16_t>(static_cast<std::int32_t>(product) >> 16);
}

// The lower half that goes with upper half u in the sweep: all zeros, all
// ones, or a mix of u's bits, so the mantissa's last bits vary too.
std::uint32_t float64_lower(std::uint32_t u) {
    switch (u % 4) {
        case 0: return 0;
        case 1: return ~0u;
        default: return (u * 0x9E3779B1u) ^ (u >> 13);
    }
}

std::uint64_t float64_raw(std::uint32_t upper) { return (std::uint64_t{upper} << 32) | float64_lower(upper); }

std::uint64_t reversed_bytes(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i, v >>= 8) r = (r << 8) | (v & 0xFF);
    return r;
}

// The patterns of a type: its sample bytes are the low bytes of a 32-bit
// number, read little-endian. The narrow types' PCM comes from the reference
// model, looked up from a table made once. A Float64 pattern is the upper
// half of the sample's value, with float64_lower as its lower half.
class Patterns {
public:
    explicit Patterns(ASIOSampleTypeCode type)
        : rule_(type),
          size_(reference::sample_size(type)),
          mask_(size_ >= 4 ? ~0u : static_cast<std::uint32_t>((std::uint64_t{1} << (8 * size_)) - 1)),
          big_(type == ASIOSTFloat64MSB) {
        if (size_ >= 4) return;
        table_.resize(std::size_t{mask_} + 1);
        for (std::uint32_t p = 0; p <= mask_; ++p) {
            unsigned char bytes[4];
            std::memcpy(bytes, &p, sizeof bytes);
            table_[p] = reference::expected_pcm(type, bytes);
        }
    }
    std::uint64_t count() const { return std::uint64_t{mask_} + 1; }
    std::size_t size() const { return size_; }
    // n samples of patterns base, base + 1, ... (inverted: ~base, ~(base +
    // 1), ...) and their PCM.
    void fill(unsigned char* samples, std::int16_t* pcm, std::uint32_t base, std::uint32_t n, bool inverted) const {
        const std::uint32_t flip = inverted ? ~0u : 0u;
        if (size_ == 8) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint64_t value = float64_raw((base + i) ^ flip);
                const std::uint64_t stored = big_ ? reversed_bytes(value) : value;
                std::memcpy(samples + 8 * i, &stored, 8);
                pcm[i] = float64_pcm(value);
            }
            return;
        }
        if (size_ == 4) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t p = (base + i) ^ flip;
                std::memcpy(samples + 4 * i, &p, 4);
                pcm[i] = rule_.pcm(p);
            }
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t p = (base + i) ^ flip;
            std::memcpy(samples + size_ * i, &p, size_ == 2 ? 2 : 3);
            pcm[i] = table_[p & mask_];
        }
    }

private:
    FourByteRule rule_;
    std::size_t size_;
    std::uint32_t mask_;
    bool big_;
    std::vector<std::int16_t> table_;
};

// Runs formats of one left type (and, for two buffers, one right type) over
// chunks of patterns on several threads: frame i of a chunk starting at base
// takes pattern base + i on the left and pattern ~(base + i) on the right, so
// each side sees every pattern of its type (the wider of the two spaces is
// walked; the narrower repeats). Per format: the number of wrong chunks and
// the first wrong pattern.
struct Outcome {
    std::uint64_t wrongChunks = 0;
    std::uint64_t firstWrong = ~std::uint64_t{0};
};

std::vector<Outcome> run_all_patterns(const std::vector<CaptureFormat>& formats, const Patterns& left,
                                      const Patterns* right) {
    const std::uint64_t space = std::max(left.count(), right ? right->count() : 0);
    constexpr std::uint32_t kChunk = 1u << 16;
    const std::uint64_t chunks = space / kChunk;
    std::atomic<std::uint64_t> next{0};
    std::vector<std::atomic<std::uint64_t>> wrong(formats.size()), first(formats.size());
    for (auto& f : first) f = ~std::uint64_t{0};
    auto work = [&] {
        std::vector<unsigned char> inLeft(kChunk * left.size()), inRight(right ? kChunk * right->size() : 0);
        std::vector<std::int32_t> scratchLeft(kChunk), scratchRight(kChunk);
        std::vector<std::int16_t> l(kChunk), r(kChunk), expected(2 * kChunk), out(2 * kChunk);
        for (std::uint64_t c; (c = next.fetch_add(1)) < chunks;) {
            const std::uint32_t base = static_cast<std::uint32_t>(c * kChunk);
            left.fill(inLeft.data(), l.data(), base, kChunk, false);
            if (right) right->fill(inRight.data(), r.data(), base, kChunk, true);
            for (std::size_t f = 0; f < formats.size(); ++f) {
                const CaptureFormat& format = formats[f];
                const bool twoBuffers = format.layout == CaptureLayout::StereoTwoBuffers;
                const std::size_t width = format.layout == CaptureLayout::Mono ? 1 : 2;
                for (std::uint32_t i = 0; i < kChunk; ++i) {
                    expected[i * width] = l[i];
                    if (width == 2) expected[i * 2 + 1] = twoBuffers ? r[i] : l[i];
                }
                const bool ok = convert_and_pack(format, scratchLeft.data(), scratchRight.data(), inLeft.data(),
                                                 twoBuffers ? inRight.data() : nullptr, kChunk,
                                                 reinterpret_cast<std::uint8_t*>(out.data()));
                if (ok && std::memcmp(out.data(), expected.data(), 2 * width * kChunk) == 0) continue;
                wrong[f].fetch_add(1);
                std::uint64_t at = base;
                for (std::uint32_t i = 0; ok && i < kChunk * width; ++i) {
                    if (out[i] != expected[i]) {
                        at = base + i / width;
                        break;
                    }
                }
                std::uint64_t seen = first[f].load();
                while (at < seen && !first[f].compare_exchange_weak(seen, at)) {}
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    std::vector<Outcome> outcomes;
    for (std::size_t f = 0; f < formats.size(); ++f) outcomes.push_back({wrong[f].load(), first[f].load()});
    return outcomes;
}

void skip_unless_supported(KernelSet set) {
    if (!kernel_set_supported(set)) {
        GTEST_SKIP() << "this processor lacks the " << kernel_set_name(set) << " kernel set: not checked here";
    }
}

CaptureFormat format_of(KernelSet set, CaptureLayout layout, ASIOSampleTypeCode left,
                        std::optional<ASIOSampleTypeCode> right = std::nullopt) {
    const std::optional<CaptureFormat> format = make_capture_format(set, layout, left, right);
    EXPECT_TRUE(format.has_value());
    return format.value_or(CaptureFormat{});
}

std::string set_label(KernelSet set) {
    std::string name = kernel_set_name(set);
    name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
    return name;
}

class DirectRule : public ::testing::TestWithParam<ASIOSampleTypeCode> {};

TEST_P(DirectRule, MatchesReference) {
    const ASIOSampleTypeCode type = GetParam();
    for (std::uint64_t p = 0; p <= 0xFFFFFFFFull; p += 4093) {
        const std::uint32_t raw = static_cast<std::uint32_t>(p);
        unsigned char bytes[4];
        std::memcpy(bytes, &raw, 4);
        ASSERT_EQ(FourByteRule(type).pcm(raw), reference::expected_pcm(type, bytes)) << "pattern " << raw;
    }
}

INSTANTIATE_TEST_SUITE_P(FourByteTypes, DirectRule, ::testing::ValuesIn(kFourByteTypes),
                         [](const auto& info) { return reference::type_name(info.param); });

class DirectFloat64Rule : public ::testing::TestWithParam<ASIOSampleTypeCode> {};

TEST_P(DirectFloat64Rule, MatchesReference) {
    const ASIOSampleTypeCode type = GetParam();
    for (std::uint64_t p = 0; p <= 0xFFFFFFFFull; p += 4093) {
        const std::uint64_t value = float64_raw(static_cast<std::uint32_t>(p));
        const std::uint64_t stored = type == ASIOSTFloat64MSB ? reversed_bytes(value) : value;
        unsigned char bytes[8];
        std::memcpy(bytes, &stored, 8);
        ASSERT_EQ(float64_pcm(value), reference::expected_pcm(type, bytes)) << "value " << value;
    }
}

INSTANTIATE_TEST_SUITE_P(EightByteTypes, DirectFloat64Rule, ::testing::ValuesIn(kEightByteTypes),
                         [](const auto& info) { return reference::type_name(info.param); });

// One type with one kernel set: mono, two buffers of the type, one buffer on
// both sides.
class EveryPattern : public ::testing::TestWithParam<std::tuple<ASIOSampleTypeCode, KernelSet>> {};

TEST_P(EveryPattern, EveryLayout) {
    const auto [type, set] = GetParam();
    skip_unless_supported(set);
    const Patterns patterns(type);
    const char* names[] = {"mono", "two buffers", "one buffer on both sides"};
    const std::vector<CaptureFormat> formats = {
        format_of(set, CaptureLayout::Mono, type),
        format_of(set, CaptureLayout::StereoTwoBuffers, type, type),
        format_of(set, CaptureLayout::StereoOneBuffer, type),
    };
    const std::vector<Outcome> outcomes = run_all_patterns(formats, patterns, &patterns);
    for (std::size_t f = 0; f < formats.size(); ++f) {
        EXPECT_EQ(outcomes[f].wrongChunks, 0u) << names[f] << ": first wrong pattern " << outcomes[f].firstWrong;
    }
}

std::string every_pattern_name(const ::testing::TestParamInfo<EveryPattern::ParamType>& info) {
    return reference::type_name(std::get<0>(info.param)) + "_" + set_label(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(FourByteTypes, EveryPattern,
                         ::testing::Combine(::testing::ValuesIn(kFourByteTypes), ::testing::ValuesIn(kKernelSets)),
                         every_pattern_name);
INSTANTIATE_TEST_SUITE_P(EightByteTypes, EveryPattern,
                         ::testing::Combine(::testing::ValuesIn(kEightByteTypes), ::testing::ValuesIn(kKernelSets)),
                         every_pattern_name);
INSTANTIATE_TEST_SUITE_P(NarrowTypes, EveryPattern,
                         ::testing::Combine(::testing::ValuesIn(kNarrowTypes), ::testing::ValuesIn(kKernelSets)),
                         every_pattern_name);

// Pairs of different types, through the generic pair path: a sample that
// mixes sizes, byte orders and floats with integers. Random buffers of all
// 324 pairs are checked in conversion_test.cpp.
const std::pair<ASIOSampleTypeCode, ASIOSampleTypeCode> kMixedPairs[] = {
    {ASIOSTInt16LSB, ASIOSTFloat32MSB},  {ASIOSTFloat32LSB, ASIOSTInt24MSB}, {ASIOSTInt32MSB, ASIOSTFloat32LSB},
    {ASIOSTInt24LSB, ASIOSTInt32LSB18},  {ASIOSTInt32MSB20, ASIOSTInt16MSB},
};

class MixedPairPatterns
    : public ::testing::TestWithParam<std::tuple<std::pair<ASIOSampleTypeCode, ASIOSampleTypeCode>, KernelSet>> {};

TEST_P(MixedPairPatterns, BothSidesSeeEveryPattern) {
    const auto [pair, set] = GetParam();
    skip_unless_supported(set);
    const Patterns left(pair.first), right(pair.second);
    const Outcome o =
        run_all_patterns({format_of(set, CaptureLayout::StereoTwoBuffers, pair.first, pair.second)}, left, &right)[0];
    EXPECT_EQ(o.wrongChunks, 0u) << "first wrong frame at left pattern " << o.firstWrong;
}

INSTANTIATE_TEST_SUITE_P(Sample, MixedPairPatterns,
                         ::testing::Combine(::testing::ValuesIn(kMixedPairs), ::testing::ValuesIn(kKernelSets)),
                         [](const auto& info) {
                             const auto& pair = std::get<0>(info.param);
                             return reference::type_name(pair.first) + "_" + reference::type_name(pair.second) +
                                    "_" + set_label(std::get<1>(info.param));
                         });

}  // namespace
