// convert_and_pack against the reference model, for every convertible type
// and layout, plus the fixed edge cases and the refusals.
#include "capture/capture_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "capture/sample_format.h"
#include "sample_reference.h"

using namespace krasio;
using reference::Bytes;

namespace {

// One channel's driver buffer half and, for the 16- and 24-bit types, its
// scratch block. Both are heap blocks of exactly the size the capture path
// may use, so the sanitizers catch any access beyond them; in-place types get
// no scratch block at all.
struct Channel {
    ASIOSampleTypeCode type;
    Bytes samples;  // what the driver wrote
    std::size_t offset;  // bytes before the half in its heap block: 1-3 make it unaligned
    Bytes block;    // the heap block holding the half handed to the conversion
    Bytes buffer;   // the half itself, as it stands after the conversion
    // Holds one 32-bit word per frame, or stays empty for a type that needs_scratch says is
    // converted without one.
    std::vector<std::int32_t> scratch;

    // The initialisers run in the order the members are declared, so samples has already taken
    // over s when buffer copies it; moving samples below buffer would copy an unfilled vector.
    // block starts as misalign filler bytes and the body appends the samples after them, so
    // misalign 3 with two 24-bit samples gives a block of 9 bytes whose half begins at byte 3.
    Channel(ASIOSampleTypeCode t, Bytes s, std::size_t misalign = 0)
        : type(t), samples(std::move(s)), offset(misalign), block(misalign), buffer(samples) {
        block.insert(block.end(), samples.begin(), samples.end());
        // frames() divides by the sample size of type, so both type and samples must be set by
        // now.
        if (needs_scratch(type)) scratch.resize(frames());
    }
    // Derived from the samples and not stored. The division drops an incomplete last sample, so a
    // case must supply whole samples: 6 bytes of a 3-byte type are 2 frames.
    std::size_t frames() const { return samples.size() / reference::sample_size(type); }
    void* source() { return block.data() + offset; }
    // An in-place type hands over null, so a conversion that wrongly reached for scratch would
    // fault at once instead of passing unnoticed.
    std::int32_t* scratch_block() { return scratch.empty() ? nullptr : scratch.data(); }
    // Refreshes buffer from the block after a conversion.
    void look() { buffer.assign(block.begin() + static_cast<std::ptrdiff_t>(offset), block.end()); }
};

// A refused format is recorded as a failure, and the test then goes on with an empty
// CaptureFormat, which convert_and_pack refuses. That way a bad set-up shows up as failed
// expectations and not as access to an empty optional.
CaptureFormat format_for(KernelSet set, CaptureLayout layout, ASIOSampleTypeCode left,
                         std::optional<ASIOSampleTypeCode> right = std::nullopt) {
    const std::optional<CaptureFormat> format = make_capture_format(set, layout, left, right);
    EXPECT_TRUE(format.has_value());
    return format.value_or(CaptureFormat{});
}

CaptureFormat format_for(CaptureLayout layout, ASIOSampleTypeCode left,
                         std::optional<ASIOSampleTypeCode> right = std::nullopt) {
    // For tests where one instruction set is enough; run_layout names its set explicitly to go
    // through them all.
    return format_for(best_kernel_set(), layout, left, right);
}

// Every instruction set this processor runs, each of which must give the
// same PCM.
std::vector<KernelSet> runnable_sets() {
    std::vector<KernelSet> sets;
    for (KernelSet set : kKernelSets) {
        // Running a set the processor lacks would end the process with an illegal instruction, so
        // such sets are left out. How much a run covers therefore depends on the machine.
        if (kernel_set_supported(set)) sets.push_back(set);
    }
    return sets;
}

// Runs the layout with every runnable instruction set and returns the PCM,
// failing where a set's PCM differs from the first set's or a driver buffer
// was written.
Bytes run_layout(CaptureLayout layout, Channel& left, Channel* right) {
    // Only the first set's PCM is returned and compared with the reference by the caller. The
    // other sets are compared with the first here, so together the two checks tie every set to the
    // reference. If no set were runnable, the result would be empty and the caller's comparison
    // would fail.
    Bytes first;
    bool haveFirst = false;
    for (KernelSet set : runnable_sets()) {
        SCOPED_TRACE(std::string("kernels ") + kernel_set_name(set));
        // The format is built again for each set, because the set is chosen when the format is
        // made. The right type is passed only when there is a right channel: make_capture_format
        // refuses one for the other two layouts.
        const CaptureFormat format =
            format_for(set, layout, left.type,
                       right != nullptr ? std::optional<ASIOSampleTypeCode>(right->type) : std::nullopt);
        // Exactly the size the layout needs, so a write past the last frame leaves the heap block.
        // The frame count comes from the left channel alone, so a right channel must hold at least
        // as many frames.
        Bytes pcm(pcm_frame_bytes(layout) * left.frames());
        EXPECT_TRUE(convert_and_pack(format, left.scratch_block(), right != nullptr ? right->scratch_block() : nullptr,
                                     left.source(), right != nullptr ? right->source() : nullptr, left.frames(),
                                     pcm.data()));
        // buffer is only a copy, so without this refresh the comparison below would still see the
        // constructor's bytes and pass whatever the conversion had written. The check also
        // protects the following sets, which read the same block without it being filled again.
        left.look();
        EXPECT_EQ(left.buffer, left.samples) << "the driver's buffer must only be read";
        if (right != nullptr) {
            right->look();
            EXPECT_EQ(right->buffer, right->samples) << "the driver's buffer must only be read";
        }
        if (!haveFirst) {
            first = pcm;
            haveFirst = true;
        } else {
            // A difference is reported under the name of the later set, although the first set may
            // be the one at fault; the caller's comparison with the reference tells which.
            EXPECT_EQ(pcm, first);
        }
    }
    return first;
}

Bytes run_mono(Channel& channel) { return run_layout(CaptureLayout::Mono, channel, nullptr); }

Bytes run_stereo(Channel& left, Channel& right) { return run_layout(CaptureLayout::StereoTwoBuffers, left, &right); }

// The right channel is null and no right type is given, yet the PCM has two samples per frame,
// both taken from this channel.
Bytes run_stereo_one_buffer(Channel& channel) { return run_layout(CaptureLayout::StereoOneBuffer, channel, nullptr); }

// Frame counts around the block size of the kernels and far beyond it.
const std::size_t kFrameCounts[] = {1, 15, 16, 17, 31, 32, 33, 100, 1000};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The special floating-point values of the type as one buffer, long enough
// to cross a block boundary, in both orders so every value also passes
// through the other of the block and tail paths.
Bytes special_samples(ASIOSampleTypeCode type, bool reversed) {
    std::vector<double> values = reference::special_float_values(type);
    if (reversed) values.assign(values.rbegin(), values.rend());
    Bytes out;
    for (double v : values) {
        const Bytes sample = reference::float_sample(type, v);
        out.insert(out.end(), sample.begin(), sample.end());
    }
    return out;
}

// The parameter is the sample type. Tests on this fixture run once for every entry of
// convertible_types(), so a type added to that list is covered without changes here.
class EveryType : public ::testing::TestWithParam<ASIOSampleTypeCode> {};

TEST_P(EveryType, MonoMatchesReference) {
    const ASIOSampleTypeCode type = GetParam();
    // The seed is fixed per type, so a failure repeats on the next run. Each test has its own base
    // (1000, 2000, 3000, 5000) and so draws different samples. One generator serves all lengths in
    // turn, so changing an earlier length also changes the samples of the later ones.
    std::mt19937 rng(1000 + type);
    for (std::size_t n : kFrameCounts) {
        SCOPED_TRACE("frames " + std::to_string(n));
        Channel channel(type, reference::random_samples(type, n, rng));
        EXPECT_EQ(run_mono(channel), reference::expected_block(type, channel.samples));
    }
}

// Separate from EveryType because special_samples needs values such as
// reference::special_float_values gives, which only make sense for floating-point types.
class FloatType : public ::testing::TestWithParam<ASIOSampleTypeCode> {};

TEST_P(FloatType, MonoSpecialValues) {
    const ASIOSampleTypeCode type = GetParam();
    for (bool reversed : {false, true}) {
        Channel channel(type, special_samples(type, reversed));
        EXPECT_EQ(run_mono(channel), reference::expected_block(type, channel.samples));
    }
}

TEST_P(EveryType, StereoWithEveryRightType) {
    const ASIOSampleTypeCode leftType = GetParam();
    std::mt19937 rng(2000 + leftType);
    // The left type is the test's parameter, so this loop makes every ordered pair of convertible
    // types, including each type with itself. With blocks of 32 frames, 37 is one block and a tail
    // of 5, and 300 is nine blocks and a tail of 12.
    for (ASIOSampleTypeCode rightType : reference::convertible_types()) {
        for (std::size_t n : {std::size_t{37}, std::size_t{300}}) {
            SCOPED_TRACE(reference::type_name(leftType) + " + " + reference::type_name(rightType) + ", frames " +
                         std::to_string(n));
            Channel left(leftType, reference::random_samples(leftType, n, rng));
            Channel right(rightType, reference::random_samples(rightType, n, rng));
            EXPECT_EQ(run_stereo(left, right),
                      reference::expected_block(leftType, left.samples, rightType, right.samples));
        }
    }
}

// Every length up to three blocks of the widest kernels (tails of 1-31
// frames after 0, 1 and 2 blocks), from halves at every misalignment.
TEST_P(EveryType, EveryTailAndAlignment) {
    const ASIOSampleTypeCode type = GetParam();
    std::mt19937 rng(5000 + type);
    for (std::size_t n = 1; n <= 96; ++n) {
        for (std::size_t misalign = 0; misalign < 4; ++misalign) {
            SCOPED_TRACE("frames " + std::to_string(n) + ", misaligned by " + std::to_string(misalign));
            Channel left(type, reference::random_samples(type, n, rng), misalign);
            // ASSERT and not EXPECT: the test stops at the first wrong combination instead of
            // reporting up to 384 of them (96 lengths at 4 offsets).
            ASSERT_EQ(run_mono(left), reference::expected_block(type, left.samples));
            // The right type changes with the length, so the 96 lengths go through indices 0 to 17
            // at least five times without a third loop. The list must have at least 18 entries for
            // the index to be valid.
            const ASIOSampleTypeCode rightType = reference::convertible_types()[n % 18];
            // The right offset mirrors the left one: 0 pairs with 3, 1 with 2, 2 with 1 and 3 with
            // 0. The two sides therefore never share an offset, which would hide a kernel that
            // applies one side's alignment to both.
            Channel right(rightType, reference::random_samples(rightType, n, rng), 3 - misalign);
            ASSERT_EQ(run_stereo(left, right),
                      reference::expected_block(type, left.samples, rightType, right.samples));
            // Uses left a third time without refilling it, which works only because the
            // conversions leave the driver's half unchanged.
            ASSERT_EQ(run_stereo_one_buffer(left), reference::expected_block(type, left.samples, type, left.samples));
        }
    }
}

// The same driver channel on both sides: converted once, packed twice. A
// second in-place conversion of the same half would show as wrong samples.
TEST_P(EveryType, StereoOneBufferRepeatsTheChannel) {
    const ASIOSampleTypeCode type = GetParam();
    std::mt19937 rng(3000 + type);
    for (std::size_t n : kFrameCounts) {
        SCOPED_TRACE("frames " + std::to_string(n));
        Channel channel(type, reference::random_samples(type, n, rng));
        EXPECT_EQ(run_stereo_one_buffer(channel),
                  reference::expected_block(type, channel.samples, type, channel.samples));
    }
}

std::string param_name(const ::testing::TestParamInfo<ASIOSampleTypeCode>& info) {
    // GoogleTest accepts only letters, digits and underscores in these names and wants them unique
    // within the suite, so type_name has to keep to that.
    return reference::type_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, EveryType, ::testing::ValuesIn(reference::convertible_types()), param_name);
// The list is written out by hand, so a new floating-point type has to be added here as well to
// get the special-value test.
INSTANTIATE_TEST_SUITE_P(Floats, FloatType,
                         ::testing::Values(ASIOSTFloat32MSB, ASIOSTFloat64MSB, ASIOSTFloat32LSB, ASIOSTFloat64LSB),
                         param_name);

// Fixed inputs with known PCM, one channel.
struct MonoCase {
    const char* name;
    ASIOSampleTypeCode type;
    Bytes samples;
    Bytes pcm;
};

Bytes le(std::uint64_t v, std::size_t size) { return reference::int_bytes(v, size, false); }
Bytes be(std::uint64_t v, std::size_t size) { return reference::int_bytes(v, size, true); }
Bytes f32(float v, bool big = false) { return reference::float32_bytes(v, big); }
Bytes f64(double v, bool big = false) { return reference::float64_bytes(v, big); }
// The cast to 16 bits unsigned comes first so that a negative value is not sign-extended to 64
// bits: -32768 is passed on as 0x8000 and gives the bytes 00 80.
Bytes pcm16(std::int16_t v) { return le(static_cast<std::uint16_t>(v), 2); }

TEST(ConvertAndPack, MonoEdgeCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The 0x3FFF for 0.5 and the -32768 for -1.0 both fit scaling by 2^31-1, truncating and
    // keeping the upper 16 bits: 0.5 gives 0x3FFFFFFF and -1.0 gives 0x80000001. The aligned
    // integer types lose their low bits instead: 18-bit 0x1FFFF shifted right by 2 is 0x7FFF,
    // 20-bit 0x12345 shifted by 4 is 0x1234, and 24-bit 0x123456 shifted by 8 is 0x1234.
    const MonoCase cases[] = {
        {"Int16LSB keeps the sample bytes", ASIOSTInt16LSB, {0x34, 0x12, 0xCD, 0xAB}, {0x34, 0x12, 0xCD, 0xAB}},
        {"Int16MSB hi lo gives lo hi", ASIOSTInt16MSB, {0x12, 0x34, 0xAB, 0xCD}, {0x34, 0x12, 0xCD, 0xAB}},
        {"Int24LSB keeps the upper two bytes", ASIOSTInt24LSB, {0x11, 0x22, 0x33, 0xFF, 0xFF, 0x80},
         {0x22, 0x33, 0xFF, 0x80}},
        {"Int24MSB twin of Int24LSB", ASIOSTInt24MSB, {0x33, 0x22, 0x11, 0x80, 0xFF, 0xFF}, {0x22, 0x33, 0xFF, 0x80}},
        {"Int32LSB keeps the upper two bytes", ASIOSTInt32LSB, le(0x44332211, 4), {0x33, 0x44}},
        {"Int32MSB twin of Int32LSB", ASIOSTInt32MSB, be(0x44332211, 4), {0x33, 0x44}},
        {"Float32LSB 0.5", ASIOSTFloat32LSB, f32(0.5f), pcm16(0x3FFF)},
        {"Float32LSB -1.0", ASIOSTFloat32LSB, f32(-1.0f), pcm16(-32768)},
        {"Float32LSB 1.0", ASIOSTFloat32LSB, f32(1.0f), pcm16(32767)},
        {"Float32LSB +-1.5 saturate", ASIOSTFloat32LSB, concat({f32(1.5f), f32(-1.5f)}),
         concat({pcm16(32767), pcm16(-32768)})},
        {"Float32LSB infinities saturate", ASIOSTFloat32LSB, concat({f32(float(inf)), f32(float(-inf))}),
         concat({pcm16(32767), pcm16(-32768)})},
        {"Float32LSB NaN and -0 give 0", ASIOSTFloat32LSB, concat({f32(float(nan)), f32(-0.0f)}),
         concat({pcm16(0), pcm16(0)})},
        {"Float64LSB 0.5, -1.0, 1.0", ASIOSTFloat64LSB, concat({f64(0.5), f64(-1.0), f64(1.0)}),
         concat({pcm16(0x3FFF), pcm16(-32768), pcm16(32767)})},
        {"Float64LSB +1.5, NaN", ASIOSTFloat64LSB, concat({f64(1.5), f64(nan)}), concat({pcm16(32767), pcm16(0)})},
        {"Float32MSB 0.5, -1.0", ASIOSTFloat32MSB, concat({f32(0.5f, true), f32(-1.0f, true)}),
         concat({pcm16(0x3FFF), pcm16(-32768)})},
        {"Float64MSB 0.5, 1.5", ASIOSTFloat64MSB, concat({f64(0.5, true), f64(1.5, true)}),
         concat({pcm16(0x3FFF), pcm16(32767)})},
        {"Int32LSB16 low 16 bits unchanged", ASIOSTInt32LSB16, concat({le(0x00001234, 4), le(0xFFFFABCD, 4)}),
         {0x34, 0x12, 0xCD, 0xAB}},
        {"Int32LSB16 ignores bits above the sample", ASIOSTInt32LSB16, le(0x5A5A1234, 4), {0x34, 0x12}},
        {"Int32LSB18 full scale", ASIOSTInt32LSB18, concat({le(0x0001FFFF, 4), le(0xFFFE0000, 4)}),
         concat({pcm16(32767), pcm16(-32768)})},
        {"Int32LSB20 top 16 bits", ASIOSTInt32LSB20, le(0x00012345, 4), pcm16(0x1234)},
        {"Int32LSB24 top 16 bits", ASIOSTInt32LSB24, le(0x00123456, 4), pcm16(0x1234)},
        {"Int32MSB16 twin of Int32LSB16", ASIOSTInt32MSB16, concat({be(0x00001234, 4), be(0xFFFFABCD, 4)}),
         {0x34, 0x12, 0xCD, 0xAB}},
        {"Int32MSB18 full scale", ASIOSTInt32MSB18, concat({be(0x0001FFFF, 4), be(0xFFFE0000, 4)}),
         concat({pcm16(32767), pcm16(-32768)})},
        {"Int32MSB24 top 16 bits", ASIOSTInt32MSB24, be(0x00123456, 4), pcm16(0x1234)},
    };
    for (const MonoCase& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel(c.type, c.samples);
        EXPECT_EQ(run_mono(channel), c.pcm);
    }
}

// Fixed stereo pairs, among them pairs that mix the byte-order classes: each
// side must come out as its own type says.
struct StereoCase {
    const char* name;
    ASIOSampleTypeCode leftType;
    Bytes left;
    ASIOSampleTypeCode rightType;
    Bytes right;
    // Interleaved, left sample first, two little-endian bytes for each side.
    Bytes pcm;
};

TEST(ConvertAndPack, StereoEdgeCases) {
    // The two Int16 cases are mirror images with the same PCM, so swapping the bytes of both
    // sides, or of neither, fails at least one side in each. In the last case the Int24MSB bytes
    // 80 00 01 are 0x800001, whose upper 16 bits are 0x8000, so the low byte must not affect the
    // result.
    const StereoCase cases[] = {
        {"Int32LSB + Float32LSB", ASIOSTInt32LSB, le(0x12345678, 4), ASIOSTFloat32LSB, f32(0.5f),
         concat({pcm16(0x1234), pcm16(0x3FFF)})},
        {"Int16LSB + Int16MSB", ASIOSTInt16LSB, {0x34, 0x12}, ASIOSTInt16MSB, {0xAB, 0xCD},
         concat({pcm16(0x1234), pcm16(static_cast<std::int16_t>(0xABCD))})},
        {"Int16MSB + Int16LSB", ASIOSTInt16MSB, {0x12, 0x34}, ASIOSTInt16LSB, {0xCD, 0xAB},
         concat({pcm16(0x1234), pcm16(static_cast<std::int16_t>(0xABCD))})},
        {"Int32MSB + Float64LSB", ASIOSTInt32MSB, be(0x12345678, 4), ASIOSTFloat64LSB, f64(-1.0),
         concat({pcm16(0x1234), pcm16(-32768)})},
        {"Float32LSB + Int24MSB", ASIOSTFloat32LSB, f32(1.0f), ASIOSTInt24MSB, {0x80, 0x00, 0x01},
         concat({pcm16(32767), pcm16(-32768)})},
    };
    for (const StereoCase& c : cases) {
        SCOPED_TRACE(c.name);
        Channel left(c.leftType, c.left);
        Channel right(c.rightType, c.right);
        EXPECT_EQ(run_stereo(left, right), c.pcm);
    }
}

// A missing buffer half or scratch block: false, and nothing is written,
// neither the PCM block nor the other channel's half.
struct MissingCase {
    const char* name;
    CaptureLayout layout;
    ASIOSampleTypeCode leftType;
    std::optional<ASIOSampleTypeCode> rightType;
    // True passes the real block, false passes null in its place.
    bool leftSource, rightSource, leftScratch, rightScratch;
    bool result;
};

TEST(ConvertAndPack, MissingBuffers) {
    const auto mono = CaptureLayout::Mono;
    const auto two = CaptureLayout::StereoTwoBuffers;
    const auto one = CaptureLayout::StereoOneBuffer;
    // In the case without right scratch the left side has everything it needs, so the refusal must
    // come before any conversion starts; otherwise the left half would already have reached the
    // PCM block or the scratch.
    const MissingCase cases[] = {
        {"mono, no source", mono, ASIOSTFloat32LSB, std::nullopt, false, true, true, true, false},
        {"mono, no scratch for Int16LSB", mono, ASIOSTInt16LSB, std::nullopt, true, true, false, true, false},
        {"two buffers, no left source", two, ASIOSTFloat32LSB, ASIOSTFloat64LSB, false, true, true, true, false},
        {"two buffers, no right source", two, ASIOSTFloat32LSB, ASIOSTFloat64LSB, true, false, true, true, false},
        {"two buffers, no right scratch", two, ASIOSTFloat32LSB, ASIOSTInt24LSB, true, true, true, false, false},
        {"one buffer, no source", one, ASIOSTInt32MSB, std::nullopt, false, true, true, true, false},
        // Present for contrast: the right side is not used by these layouts,
        // and in-place types need no scratch.
        {"mono ignores the right side", mono, ASIOSTFloat32LSB, std::nullopt, true, false, false, false, true},
        {"one buffer ignores the right side", one, ASIOSTInt24LSB, std::nullopt, true, false, true, false, true},
    };
    constexpr std::size_t n = 20;
    std::mt19937 rng(4);
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CaptureFormat> format = make_capture_format(c.layout, c.leftType, c.rightType);
        ASSERT_TRUE(format.has_value());
        Channel left(c.leftType, reference::random_samples(c.leftType, n, rng));
        // Layouts without a right type still get a right channel of an arbitrary type, so there is
        // a real half to pass or withhold and to check for changes afterwards.
        const ASIOSampleTypeCode rightType = c.rightType.value_or(ASIOSTFloat32LSB);
        Channel right(rightType, reference::random_samples(rightType, n, rng));
        // Separate blocks and not the ones in Channel, which are missing for in-place types: here
        // the flags alone decide what is null. The fill pattern makes a stray write visible.
        std::vector<std::int32_t> leftScratch(n, 0x5A5A5A5A), rightScratch(n, 0x5A5A5A5A);
        Bytes pcm(n * pcm_frame_bytes(c.layout), 0xA5);

        const bool ok = convert_and_pack(*format, c.leftScratch ? leftScratch.data() : nullptr,
                                         c.rightScratch ? rightScratch.data() : nullptr,
                                         c.leftSource ? left.source() : nullptr,
                                         c.rightSource ? right.source() : nullptr, n, pcm.data());
        EXPECT_EQ(ok, c.result);
        if (c.result) {
            // The cases that succeed are mono or one-buffer, so outside mono the left samples are
            // expected on both sides. A succeeding two-buffer case would need the right type and
            // samples here.
            EXPECT_EQ(pcm, c.layout == mono ? reference::expected_block(c.leftType, left.samples)
                                            : reference::expected_block(c.leftType, left.samples, c.leftType,
                                                                        left.samples));
        } else {
            EXPECT_EQ(pcm, Bytes(pcm.size(), 0xA5));
            // Both halves are refreshed first, since the comparisons below look at the copies and
            // not at the blocks the conversion was given.
            left.look();
            right.look();
            EXPECT_EQ(left.buffer, left.samples);
            EXPECT_EQ(right.buffer, right.samples);
            EXPECT_EQ(leftScratch, std::vector<std::int32_t>(n, 0x5A5A5A5A));
            EXPECT_EQ(rightScratch, std::vector<std::int32_t>(n, 0x5A5A5A5A));
        }
    }
}

TEST(ConvertAndPack, EmptyFormatIsRefused) {
    Bytes samples = f32(0.5f);
    Bytes pcm(2, 0xA5);
    // The source and the PCM block are valid for one frame, so the empty format is the only reason
    // left to refuse.
    EXPECT_FALSE(convert_and_pack(CaptureFormat{}, nullptr, nullptr, samples.data(), nullptr, 1, pcm.data()));
    EXPECT_EQ(pcm, Bytes(2, 0xA5));
}

TEST(ConvertAndPack, ZeroFramesWriteNothing) {
    const CaptureFormat format = format_for(CaptureLayout::StereoTwoBuffers, ASIOSTInt16LSB, ASIOSTFloat64LSB);
    Bytes left = {0x01, 0x02}, right = f64(0.5);
    std::int32_t scratch = 0;
    std::uint8_t pcm = 0xA5;
    // Zero frames count as success, not as a refusal, as long as the needed pointers are present.
    // Int16LSB needs scratch, so a single word stands ready for it, while the in-place Float64LSB
    // on the right may have null.
    EXPECT_TRUE(convert_and_pack(format, &scratch, nullptr, left.data(), right.data(), 0, &pcm));
    EXPECT_EQ(pcm, 0xA5);
    EXPECT_EQ(right, f64(0.5));
}

// Set-up refuses what the capture path cannot convert and right types that
// do not fit the layout.
struct RefusedFormat {
    const char* name;
    CaptureLayout layout;
    ASIOSampleTypeCode leftType;
    std::optional<ASIOSampleTypeCode> rightType;
};

TEST(MakeCaptureFormat, RefusesWhatCannotBeConverted) {
    const auto mono = CaptureLayout::Mono;
    const auto two = CaptureLayout::StereoTwoBuffers;
    const auto one = CaptureLayout::StereoOneBuffer;
    // The DSD and undefined codes appear on either side, so checking only the left type would not
    // be enough. The last three cases use a convertible type throughout and are refused only
    // because a right type is present or absent against the layout.
    const RefusedFormat cases[] = {
        {"DSD left", mono, ASIOSTDSDInt8LSB1, std::nullopt},
        {"DSD right", two, ASIOSTInt32LSB, ASIOSTDSDInt8NER8},
        {"DSD on one buffer", one, ASIOSTDSDInt8MSB1, std::nullopt},
        {"undefined code in a gap", mono, 5, std::nullopt},
        {"undefined code after the floats", two, 21, ASIOSTInt32LSB},
        {"undefined code after the aligned types", mono, 28, std::nullopt},
        {"negative code", mono, -1, std::nullopt},
        {"mono with a right type", mono, ASIOSTInt32LSB, ASIOSTInt32LSB},
        {"one buffer with a right type", one, ASIOSTInt32LSB, ASIOSTInt32LSB},
        {"two buffers without a right type", two, ASIOSTInt32LSB, std::nullopt},
    };
    for (const RefusedFormat& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(make_capture_format(c.layout, c.leftType, c.rightType).has_value());
    }
}

}  // namespace
