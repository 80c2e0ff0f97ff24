// The conversion rule for the 4-byte types, stated directly.
#pragma once

#include <bit>
#include <cstdint>

#include "asio/sample_types.h"

namespace reference {

// The rule for one 4-byte sample whose bytes, read little-endian, are raw:
// its word, its 16-bit sample, and its single in the Float32 stream format.
// A direct statement, which the exhaustive tests check against the reference
// model on a sample of patterns and then use for all 2^32.
struct FourByteRule {
    bool big = false, isFloat = false;
    unsigned bits = 32;

    explicit FourByteRule(krasio::ASIOSampleTypeCode type)
        : big(type == krasio::ASIOSTInt32MSB || type == krasio::ASIOSTFloat32MSB ||
              (type >= krasio::ASIOSTInt32MSB16 && type <= krasio::ASIOSTInt32MSB24)),
          isFloat(type == krasio::ASIOSTFloat32LSB || type == krasio::ASIOSTFloat32MSB) {
        if (type == krasio::ASIOSTInt32LSB16 || type == krasio::ASIOSTInt32MSB16) bits = 16;
        if (type == krasio::ASIOSTInt32LSB18 || type == krasio::ASIOSTInt32MSB18) bits = 18;
        if (type == krasio::ASIOSTInt32LSB20 || type == krasio::ASIOSTInt32MSB20) bits = 20;
        if (type == krasio::ASIOSTInt32LSB24 || type == krasio::ASIOSTInt32MSB24) bits = 24;
    }
    std::uint32_t value(std::uint32_t raw) const {
        return big ? (raw >> 24) | ((raw >> 8) & 0xFF00u) | ((raw << 8) & 0xFF0000u) | (raw << 24) : raw;
    }
    std::int32_t word(std::uint32_t raw) const {
        const std::uint32_t v = value(raw);
        if (!isFloat) return static_cast<std::int32_t>(v << (32 - bits));
        const float x = std::bit_cast<float>(v);
        if (x != x) return 0;
        if (x >= 1.0f) return 2147483647;
        if (x <= -1.0f) return -2147483647;
        return static_cast<std::int32_t>(static_cast<double>(x) * 2147483647.49999);
    }
    // The 16-bit path's sample: the word's upper half.
    std::int16_t pcm(std::uint32_t raw) const { return static_cast<std::int16_t>(word(raw) >> 16); }
    std::uint32_t single(std::uint32_t raw) const {
        if (!isFloat) return std::bit_cast<std::uint32_t>(static_cast<float>(word(raw)) * 0x1p-31f);
        const std::uint32_t v = value(raw);
        const std::uint32_t magnitude = v & 0x7FFFFFFFu;
        if (magnitude > 0x7F800000u) return 0;                                      // NaN
        if (magnitude == 0x7F800000u) return (v & 0x80000000u) | 0x3F800000u;      // +-1.0
        return v;
    }
};

}  // namespace reference
