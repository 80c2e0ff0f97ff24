// The single-channel form: word layouts, what it returns, the byte-order
// state, and its use for a pair of channels.
#include "convert_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "capture/sample_format.h"
#include "sample_reference.h"

using namespace krasio;
using reference::Bytes;

namespace {

Bytes word_bytes(const std::int32_t* words, std::size_t n) {
    Bytes out(4 * n);
    std::memcpy(out.data(), words, out.size());
    return out;
}

// The words of one sample, bytes in memory order, and the state the
// conversion leaves.
struct WordCase {
    const char* name;
    ASIOSampleTypeCode type;
    Bytes sample;
    Bytes word;
    int state;
};

TEST(ConvertChannel, WordLayouts) {
    const WordCase cases[] = {
        {"Int16LSB lo hi", ASIOSTInt16LSB, {0x34, 0x12}, {0x00, 0x00, 0x34, 0x12}, +1},
        {"Int16MSB hi lo becomes 0 0 hi lo", ASIOSTInt16MSB, {0x12, 0x34}, {0x00, 0x00, 0x12, 0x34}, -1},
        {"Int24LSB b0 b1 b2 becomes 0 b0 b1 b2", ASIOSTInt24LSB, {0x11, 0x22, 0x33}, {0x00, 0x11, 0x22, 0x33}, +1},
        {"Int24MSB: most significant bytes in bytes 2 and 3", ASIOSTInt24MSB, {0x33, 0x22, 0x11},
         {0x11, 0x00, 0x33, 0x22}, -1},
        {"Int32LSB unchanged", ASIOSTInt32LSB, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 0x44}, +1},
        {"Int32MSB: most significant bytes in bytes 2 and 3", ASIOSTInt32MSB, {0x44, 0x33, 0x22, 0x11},
         {0x22, 0x11, 0x44, 0x33}, -1},
        {"Float32LSB 0.5 is 2^30 - 1", ASIOSTFloat32LSB, reference::float32_bytes(0.5f, false),
         reference::int_bytes(0x3FFFFFFF, 4, false), +1},
        {"Float32LSB -1.0 is -(2^31 - 1)", ASIOSTFloat32LSB, reference::float32_bytes(-1.0f, false),
         reference::int_bytes(0x80000001, 4, false), +1},
        {"Float64LSB 0.5 is 2^30 - 1", ASIOSTFloat64LSB, reference::float64_bytes(0.5, false),
         {0xFF, 0xFF, 0xFF, 0x3F}, +1},
        {"Float32MSB 0.5: bytes 2 and 3 hold 0x3F 0xFF", ASIOSTFloat32MSB, reference::float32_bytes(0.5f, true),
         {0xFF, 0xFF, 0x3F, 0xFF}, -1},
        {"Int32LSB16 low 16 bits to the top", ASIOSTInt32LSB16, {0x34, 0x12, 0x00, 0x00}, {0x00, 0x00, 0x34, 0x12},
         +1},
        {"Int32LSB24 shifted by 8", ASIOSTInt32LSB24, {0x56, 0x34, 0x12, 0x00}, {0x00, 0x56, 0x34, 0x12}, +1},
        {"Int32MSB16: bytes 2 and 3 hold hi lo", ASIOSTInt32MSB16, {0x00, 0x00, 0x12, 0x34}, {0x00, 0x00, 0x12, 0x34},
         -1},
        {"DSD code left as it is", ASIOSTDSDInt8LSB1, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 0x44}, +1},
    };
    // The sample repeated past one block of the kernels, so the first
    // sample, a full block and the tail all show their words.
    constexpr std::size_t n = 17;
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer, expected;
        for (std::size_t k = 0; k < n; ++k) {
            buffer.insert(buffer.end(), c.sample.begin(), c.sample.end());
            expected.insert(expected.end(), c.word.begin(), c.word.end());
        }
        std::vector<std::int32_t> scratch(n);
        int state = 0;
        const std::int32_t* words = convert_channel(scratch.data(), buffer.data(), n, c.type, state);
        // Narrow types land in scratch; all others in place, at the start of
        // the buffer.
        EXPECT_EQ(static_cast<const void*>(words),
                  needs_scratch(c.type) ? static_cast<void*>(scratch.data()) : static_cast<void*>(buffer.data()));
        EXPECT_EQ(word_bytes(words, n), expected);
        EXPECT_EQ(state, c.state);
    }
}

TEST(ConvertChannel, NullSourceReturnsNullAndKeepsTheState) {
    std::int32_t scratch = 0x5A5A5A5A;
    for (int initial : {0, -1, +1}) {
        int state = initial;
        EXPECT_EQ(convert_channel(&scratch, nullptr, 1, ASIOSTInt16MSB, state), nullptr);
        EXPECT_EQ(state, initial);
        EXPECT_EQ(scratch, 0x5A5A5A5A);
    }
}

// The first channel of a switch sets the state; a later channel never
// changes it, whatever its class.
struct StateCase {
    ASIOSampleTypeCode first, second;
    int afterFirst, afterSecond;
};

TEST(ConvertChannel, FirstChannelSetsTheState) {
    const StateCase cases[] = {
        {ASIOSTInt16LSB, ASIOSTInt16MSB, +1, +1},
        {ASIOSTInt16MSB, ASIOSTInt16LSB, -1, -1},
        {ASIOSTFloat32MSB, ASIOSTInt32MSB24, -1, -1},
        {ASIOSTInt32LSB, ASIOSTFloat64LSB, +1, +1},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(reference::type_name(c.first) + " then " + reference::type_name(c.second));
        Bytes first(8), second(8);
        std::int32_t scratch[2];
        int state = 0;
        convert_channel(scratch, first.data(), 1, c.first, state);
        EXPECT_EQ(state, c.afterFirst);
        convert_channel(scratch, second.data(), 1, c.second, state);
        EXPECT_EQ(state, c.afterSecond);
    }
}

// bytes 2 and 3 of a word in the given order.
void append_upper_half(Bytes& out, std::int32_t word, int order) {
    unsigned char b[4];
    std::memcpy(b, &word, sizeof b);
    out.push_back(order < 0 ? b[3] : b[2]);
    out.push_back(order < 0 ? b[2] : b[3]);
}

// How a caller phrased in single channels packs a pair: the first channel in
// the order of the state, the second in the order of its own class. That
// gives correct samples for every pair, mixed classes included.
TEST(ConvertChannel, PairPackedByStateAndOwnClassMatchesReference) {
    std::mt19937 rng(5);
    constexpr std::size_t n = 40;
    for (ASIOSampleTypeCode leftType : reference::convertible_types()) {
        for (ASIOSampleTypeCode rightType : reference::convertible_types()) {
            SCOPED_TRACE(reference::type_name(leftType) + " + " + reference::type_name(rightType));
            const Bytes leftSamples = reference::random_samples(leftType, n, rng);
            const Bytes rightSamples = reference::random_samples(rightType, n, rng);
            Bytes left = leftSamples, right = rightSamples;
            std::vector<std::int32_t> leftScratch(n), rightScratch(n);
            int state = 0;
            const std::int32_t* l = convert_channel(leftScratch.data(), left.data(), n, leftType, state);
            const int leftOrder = state;
            const std::int32_t* r = convert_channel(rightScratch.data(), right.data(), n, rightType, state);
            ASSERT_NE(l, nullptr);
            ASSERT_NE(r, nullptr);
            Bytes pcm;
            for (std::size_t k = 0; k < n; ++k) {
                append_upper_half(pcm, l[k], leftOrder);
                append_upper_half(pcm, r[k], byte_order_class(rightType));
            }
            EXPECT_EQ(pcm, reference::expected_block(leftType, leftSamples, rightType, rightSamples));
        }
    }
}

}  // namespace
