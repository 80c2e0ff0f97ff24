// convert_stream against the reference model: every type in every output
// format, streams of 1 to 64 channels of mixed types, duplicated sources,
// odd lengths, unaligned buffers, the special float values, the 16-bit path's
// own output, the caller's floating-point state, and the refusals.
#include "capture/stream_convert.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_format.h"
#include "sample_reference.h"

using namespace krasio;
using reference::Bytes;

namespace {

const OutputFormat kFormats[] = {OutputFormat::Int16, OutputFormat::Int24, OutputFormat::Int32, OutputFormat::Float32};

const char* format_name(OutputFormat f) {
    switch (f) {
        case OutputFormat::Int16: return "Int16";
        case OutputFormat::Int24: return "Int24";
        case OutputFormat::Int32: return "Int32";
        case OutputFormat::Float32: return "Float32";
    }
    return "?";
}

std::vector<KernelSet> runnable_sets() {
    std::vector<KernelSet> sets;
    for (KernelSet set : kKernelSets) {
        if (kernel_set_supported(set)) sets.push_back(set);
    }
    return sets;
}

// One driver half in a heap block of its own, `offset` bytes into it (1-7
// make it unaligned), so the sanitizers see any read beyond it.
struct Half {
    ASIOSampleTypeCode type;
    Bytes samples;
    std::size_t offset;
    Bytes block;
    Half(ASIOSampleTypeCode t, Bytes s, std::size_t misalign = 0)
        : type(t), samples(std::move(s)), offset(misalign), block(misalign) {
        block.insert(block.end(), samples.begin(), samples.end());
    }
    const void* source() const { return block.data() + offset; }
    bool untouched() const { return Bytes(block.begin() + static_cast<std::ptrdiff_t>(offset), block.end()) == samples; }
};

// A stream: channel c reads halves[order[c]] (an index may repeat).
struct Stream {
    std::vector<Half> halves;
    std::vector<std::size_t> order;
    std::size_t frames = 0;

    std::vector<ASIOSampleTypeCode> types() const {
        std::vector<ASIOSampleTypeCode> t;
        for (std::size_t i : order) t.push_back(halves[i].type);
        return t;
    }
    Bytes expected(OutputFormat format) const {
        std::vector<const Bytes*> buffers;
        for (std::size_t i : order) buffers.push_back(&halves[i].samples);
        return reference::expected_stream(types(), buffers, format);
    }
};

// Converts the stream with every runnable set and checks each result
// against the reference model; the output block is exactly as large as the
// frames need. With callerState, the conversion runs with that SSE state
// (MXCSR), which must come back unchanged.
void check_stream(const Stream& s, OutputFormat format, unsigned callerState = 0) {
    const std::vector<ASIOSampleTypeCode> types = s.types();
    std::vector<const void*> sources;
    for (std::size_t i : s.order) sources.push_back(s.halves[i].source());
    const Bytes expected = s.expected(format);
    for (KernelSet set : runnable_sets()) {
        SCOPED_TRACE(std::string("kernels ") + kernel_set_name(set) + ", " + format_name(format) + ", " +
                     std::to_string(types.size()) + " channels, " + std::to_string(s.frames) + " frames");
        const std::optional<StreamConverter> conv = make_stream_converter(set, format, types.data(), types.size());
        ASSERT_TRUE(conv.has_value());
        Bytes out(s.frames * types.size() * output_sample_bytes(format));
        const unsigned saved = _mm_getcsr();
        if (callerState != 0) _mm_setcsr(callerState);
        const bool converted = convert_stream(*conv, sources.data(), s.frames, out.data());
        const unsigned after = _mm_getcsr();
        _mm_setcsr(saved);
        ASSERT_TRUE(converted);
        // The exception flags (bits 0-5) may be raised; the rest must be the caller's.
        if (callerState != 0) {
            EXPECT_EQ(after & ~0x3Fu, callerState & ~0x3Fu) << "the caller's state must come back";
        }
        if (out != expected) {
            const std::size_t frameBytes = types.size() * output_sample_bytes(format);
            std::size_t at = 0;
            while (out[at] == expected[at]) ++at;
            const std::size_t channel = at % frameBytes / output_sample_bytes(format);
            FAIL() << "first wrong byte " << at << ": frame " << at / frameBytes << ", channel " << channel << " ("
                   << reference::type_name(types[channel]) << ")";
        }
        for (const Half& h : s.halves) EXPECT_TRUE(h.untouched()) << "a driver half must only be read";
    }
}

Stream random_stream(const std::vector<ASIOSampleTypeCode>& types, std::size_t frames, std::mt19937& rng,
                     bool misalign) {
    Stream s;
    s.frames = frames;
    std::uniform_int_distribution<std::size_t> offset(0, 7);
    for (std::size_t c = 0; c < types.size(); ++c) {
        s.halves.emplace_back(types[c], reference::random_samples(types[c], frames, rng), misalign ? offset(rng) : 0);
        s.order.push_back(c);
    }
    return s;
}

// Every type alone and as every channel of small streams, at lengths around
// the tile and the vectors.
class StreamType : public ::testing::TestWithParam<ASIOSampleTypeCode> {};

TEST_P(StreamType, MatchesReferenceInEveryFormat) {
    std::mt19937 rng(static_cast<unsigned>(GetParam()) * 7919u + 1);
    for (std::size_t channels : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17}) {
        for (std::size_t frames : {1, 7, 15, 16, 17, 63, 64, 65, 129, 300}) {
            const Stream s = random_stream(std::vector<ASIOSampleTypeCode>(channels, GetParam()), frames, rng, false);
            for (OutputFormat format : kFormats) check_stream(s, format);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, StreamType, ::testing::ValuesIn(reference::convertible_types()),
                         [](const auto& info) { return reference::type_name(info.param); });

// Streams of every width up to 64, each channel of a random type, at random
// odd and even lengths, from unaligned halves.
TEST(StreamMixed, EveryChannelCount) {
    std::mt19937 rng(21);
    const std::vector<ASIOSampleTypeCode>& all = reference::convertible_types();
    std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
    std::uniform_int_distribution<std::size_t> length(1, 200);
    for (std::size_t channels = 1; channels <= kMaxStreamChannels; ++channels) {
        std::vector<ASIOSampleTypeCode> types;
        for (std::size_t c = 0; c < channels; ++c) types.push_back(all[pick(rng)]);
        const Stream s = random_stream(types, length(rng), rng, true);
        for (OutputFormat format : kFormats) check_stream(s, format);
    }
}

// Blocks that end just before, at and after a tile (whose length depends on
// the channel count) and a little into the third, for the counts interleaved
// in registers (1, 2, 4, 8), those around them and the whole squares, from
// unaligned halves: all of one type, as a real interface delivers, and of
// random types.
TEST(StreamMixed, TileBoundaries) {
    std::mt19937 rng(34);
    const std::vector<ASIOSampleTypeCode>& all = reference::convertible_types();
    std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
    for (std::size_t channels : {1, 2, 3, 4, 7, 8, 15, 16, 24, 64}) {
        const std::size_t tile = stream_tile_frames(channels);
        for (std::size_t frames : {tile - 1, tile, tile + 1, 2 * tile + 33}) {
            // One type throughout, or (nullopt) a random type per channel.
            const std::optional<ASIOSampleTypeCode> kinds[] = {ASIOSTInt32LSB, ASIOSTFloat32LSB, ASIOSTInt24LSB,
                                                               std::nullopt};
            for (const std::optional<ASIOSampleTypeCode>& uniform : kinds) {
                std::vector<ASIOSampleTypeCode> types(channels, uniform.value_or(ASIOSTInt16LSB));
                if (!uniform.has_value()) {
                    for (ASIOSampleTypeCode& t : types) t = all[pick(rng)];
                }
                const Stream s = random_stream(types, frames, rng, true);
                for (OutputFormat format : kFormats) check_stream(s, format);
            }
        }
    }
}

// One driver channel in several places, as a host may ask.
TEST(StreamMixed, DuplicatedSources) {
    std::mt19937 rng(5);
    Stream s = random_stream({ASIOSTInt24LSB, ASIOSTFloat32LSB, ASIOSTInt32MSB}, 99, rng, true);
    s.order = {1, 0, 1, 2, 2, 1, 0};
    for (OutputFormat format : kFormats) check_stream(s, format);
}

// Long blocks: many tiles, the last one partial.
TEST(StreamMixed, LongBlocks) {
    std::mt19937 rng(8);
    const Stream s = random_stream({ASIOSTInt32LSB, ASIOSTFloat64MSB, ASIOSTInt16LSB, ASIOSTInt24MSB, ASIOSTInt32LSB20},
                                   4097, rng, true);
    for (OutputFormat format : kFormats) check_stream(s, format);
}

// The special values of each float type, through every format.
TEST(StreamFloats, SpecialValues) {
    for (ASIOSampleTypeCode type : {ASIOSTFloat32LSB, ASIOSTFloat32MSB, ASIOSTFloat64LSB, ASIOSTFloat64MSB}) {
        Bytes samples;
        for (double v : reference::special_float_values(type)) {
            const Bytes b = reference::float_sample(type, v);
            samples.insert(samples.end(), b.begin(), b.end());
        }
        Stream s;
        s.frames = samples.size() / reference::sample_size(type);
        s.halves.emplace_back(type, samples);
        s.order = {0, 0};
        for (OutputFormat format : kFormats) check_stream(s, format);
    }
}

float single_of(const Bytes& out, std::size_t i) {
    float f;
    std::memcpy(&f, out.data() + 4 * i, 4);
    return f;
}

std::int32_t int_of(const Bytes& out, std::size_t i, std::size_t bytes) {
    std::uint32_t v = 0;
    std::memcpy(&v, out.data() + bytes * i, bytes);
    return static_cast<std::int32_t>(v << (32 - 8 * bytes)) >> (32 - 8 * bytes);
}

Bytes convert_one(ASIOSampleTypeCode type, const Bytes& samples, OutputFormat format) {
    const std::optional<StreamConverter> conv = make_stream_converter(format, &type, 1);
    EXPECT_TRUE(conv.has_value());
    const std::size_t frames = samples.size() / reference::sample_size(type);
    Bytes out(frames * output_sample_bytes(format));
    const void* source = samples.data();
    EXPECT_TRUE(convert_stream(conv.value_or(StreamConverter{}), &source, frames, out.data()));
    return out;
}

// The documented values, stated directly.
TEST(StreamFloats, DocumentedRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Bytes f64;
    for (double v : {nan, inf, -inf, 1e300, -1e300, 1.5, -0.0, 0.5, 1.0 + 0x1p-30}) {
        const Bytes b = reference::float64_bytes(v, false);
        f64.insert(f64.end(), b.begin(), b.end());
    }
    const Bytes singles = convert_one(ASIOSTFloat64LSB, f64, OutputFormat::Float32);
    const float expected[] = {0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.5f, -0.0f, 0.5f, 1.0f};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(std::memcmp(&expected[i], singles.data() + 4 * i, 4), 0) << i << ": " << single_of(singles, i);
    }
    const Bytes words = convert_one(ASIOSTFloat64LSB, f64, OutputFormat::Int32);
    const std::int32_t expectedWords[] = {0, 2147483647, -2147483647, 2147483647, -2147483647, 2147483647, 0,
                                          1073741823, 2147483647};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(int_of(words, i, 4), expectedWords[i]) << i;

    Bytes ints;
    for (std::uint32_t v : {0x80000000u, 0x7FFFFFFFu, 0x40000000u, 0x00000001u}) {
        const Bytes b = reference::int_bytes(v, 4, false);
        ints.insert(ints.end(), b.begin(), b.end());
    }
    const Bytes fromInts = convert_one(ASIOSTInt32LSB, ints, OutputFormat::Float32);
    EXPECT_EQ(single_of(fromInts, 0), -1.0f);
    EXPECT_EQ(single_of(fromInts, 1), 1.0f);  // 1 - 2^-31 rounds to 1.0
    EXPECT_EQ(single_of(fromInts, 2), 0.5f);
    EXPECT_EQ(single_of(fromInts, 3), 0x1p-31f);
    const Bytes int24 = convert_one(ASIOSTInt32LSB, ints, OutputFormat::Int24);
    EXPECT_EQ(int_of(int24, 0, 3), -8388608);
    EXPECT_EQ(int_of(int24, 1, 3), 8388607);
    EXPECT_EQ(int_of(int24, 3, 3), 0);
}

// Int16 output is the 16-bit path's block, byte for byte.
TEST(StreamInt16, EqualsTheSixteenBitPath) {
    std::mt19937 rng(16);
    for (ASIOSampleTypeCode left : reference::convertible_types()) {
        for (ASIOSampleTypeCode right : std::vector<ASIOSampleTypeCode>{ASIOSTInt32LSB, ASIOSTFloat32LSB, ASIOSTInt24MSB, left}) {
            const std::size_t frames = 77;
            Half l(left, reference::random_samples(left, frames, rng)), r(right, reference::random_samples(right, frames, rng));
            const std::optional<CaptureFormat> format =
                make_capture_format(CaptureLayout::StereoTwoBuffers, left, right);
            ASSERT_TRUE(format.has_value());
            std::vector<std::int32_t> ls(frames), rs(frames);
            Bytes pcm(4 * frames);
            ASSERT_TRUE(convert_and_pack(*format, ls.data(), rs.data(), const_cast<void*>(l.source()),
                                         const_cast<void*>(r.source()), frames, pcm.data()));
            const ASIOSampleTypeCode types[] = {left, right};
            const void* sources[] = {l.source(), r.source()};
            const std::optional<StreamConverter> conv = make_stream_converter(OutputFormat::Int16, types, 2);
            ASSERT_TRUE(conv.has_value());
            Bytes out(4 * frames);
            ASSERT_TRUE(convert_stream(*conv, sources, frames, out.data()));
            EXPECT_EQ(out, pcm) << reference::type_name(left) << " + " << reference::type_name(right);
        }
    }
}

// A host may run its driver thread with other rounding or with denormals
// flushed: the results stay those of the rule, and the state is given back.
TEST(StreamFloatState, CallersStateDoesNotChangeResults) {
    std::mt19937 rng(3);
    const Stream s = random_stream({ASIOSTFloat64LSB, ASIOSTInt32LSB, ASIOSTFloat32MSB, ASIOSTInt24LSB}, 70, rng, false);
    // one and two channels of Int16 take the 16-bit path's own kernels
    Stream pair = s;
    pair.order = {0, 2};
    Stream one = s;
    one.order = {2};
    // round toward zero, flush to zero, denormals are zero; then round up
    // with the invalid-operation exception unmasked
    for (unsigned state : {0x1F80u | 0x6000u | 0x8040u, (0x1F80u & ~0x80u) | 0x4000u}) {
        for (OutputFormat format : kFormats) check_stream(s, format, state);
        check_stream(pair, OutputFormat::Int16, state);
        check_stream(one, OutputFormat::Int16, state);
    }
}

TEST(StreamRefusals, BadSetUp) {
    const ASIOSampleTypeCode ok[kMaxStreamChannels + 1] = {};
    std::vector<ASIOSampleTypeCode> types(kMaxStreamChannels + 1, ASIOSTInt32LSB);
    EXPECT_FALSE(make_stream_converter(OutputFormat::Int16, types.data(), 0).has_value());
    EXPECT_FALSE(make_stream_converter(OutputFormat::Int16, types.data(), kMaxStreamChannels + 1).has_value());
    EXPECT_TRUE(make_stream_converter(OutputFormat::Int16, types.data(), kMaxStreamChannels).has_value());
    EXPECT_FALSE(make_stream_converter(OutputFormat::Int16, nullptr, 2).has_value());
    EXPECT_TRUE(make_stream_converter(OutputFormat::Int16, ok, 2).has_value());  // Int16MSB
    for (ASIOSampleTypeCode bad : std::vector<ASIOSampleTypeCode>{ASIOSTDSDInt8LSB1, ASIOSTDSDInt8NER8, 5, 12, 21, 28, -1}) {
        types[3] = bad;
        EXPECT_FALSE(make_stream_converter(OutputFormat::Float32, types.data(), 8).has_value()) << bad;
    }
    types[3] = ASIOSTInt32LSB;
    EXPECT_FALSE(make_stream_converter(static_cast<OutputFormat>(7), types.data(), 2).has_value());
}

TEST(StreamRefusals, NothingWrittenWithoutSources) {
    const ASIOSampleTypeCode types[] = {ASIOSTInt32LSB, ASIOSTFloat32LSB, ASIOSTInt16LSB};
    const std::optional<StreamConverter> conv = make_stream_converter(OutputFormat::Int24, types, 3);
    ASSERT_TRUE(conv.has_value());
    Bytes a(4 * 10), b(4 * 10), c(2 * 10);
    Bytes out(10 * 9, 0xAB);
    const Bytes untouched = out;
    const void* missing[] = {a.data(), nullptr, c.data()};
    EXPECT_FALSE(convert_stream(*conv, missing, 10, out.data()));
    EXPECT_FALSE(convert_stream(*conv, nullptr, 10, out.data()));
    const void* all[] = {a.data(), b.data(), c.data()};
    EXPECT_FALSE(convert_stream(StreamConverter{}, all, 10, out.data()));
    EXPECT_EQ(out, untouched);
    EXPECT_TRUE(convert_stream(*conv, all, 0, out.data()));
    EXPECT_EQ(out, untouched);
    EXPECT_TRUE(convert_stream(*conv, all, 10, out.data()));
    EXPECT_EQ(out, Bytes(10 * 9, 0));
}

}  // namespace
