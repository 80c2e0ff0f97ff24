// One sample at a time: the words and singles of the stream conversion
// (stream_convert.h) for each driver type, and the bytes of each output
// format. The vector kernels use them for the samples that do not fill a
// vector; the generic kernels are made of them alone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "asio/sample_types.h"

namespace krasio::stream {

static_assert(std::endian::native == std::endian::little, "the capture path assumes a little-endian machine");

inline std::uint32_t load32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint32_t swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

constexpr std::uint64_t swap64(std::uint64_t v) {
    return (static_cast<std::uint64_t>(swap32(static_cast<std::uint32_t>(v))) << 32) |
           swap32(static_cast<std::uint32_t>(v >> 32));
}

// Full-scale factor of the floating-point types and the largest magnitude a
// product keeps before truncation.
inline constexpr double kFullScale = 2147483647.49999;
inline constexpr double kLimit = 2147483647.0;

// The word of a floating-point sample: the product with the full-scale
// factor, saturated, truncated toward zero; NaN gives 0.
inline std::uint32_t float_word(double x) {
    if (x != x) return 0;
    double p = x * kFullScale;
    p = p < kLimit ? p : kLimit;
    p = p > -kLimit ? p : -kLimit;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(p));
}

// The single of a single's bits: NaN +0.0, infinities +-1.0, all else kept.
constexpr std::uint32_t kept_single(std::uint32_t bits) {
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) return 0;
    if (magnitude == 0x7F800000u) return (bits & 0x80000000u) | 0x3F800000u;
    return bits;
}

// The single of an integer word: word * 2^-31, rounded to nearest.
inline std::uint32_t word_single(std::uint32_t word) {
    const float f = static_cast<float>(static_cast<std::int32_t>(word)) * 0x1p-31f;
    return std::bit_cast<std::uint32_t>(f);
}

// The 4 or 8 bytes of a container type, in the machine's order.
template <bool Big>
inline std::uint32_t container32(const unsigned char* p) {
    const std::uint32_t v = load32(p);
    return Big ? swap32(v) : v;
}

template <bool Big>
inline std::uint64_t container64(const unsigned char* p) {
    const std::uint64_t v = load64(p);
    return Big ? swap64(v) : v;
}

// The word of one sample of type T.
template <ASIOSampleTypeCode T>
inline std::uint32_t sample_word(const unsigned char* p) {
    constexpr bool big = (T >= ASIOSTInt16MSB && T <= ASIOSTFloat64MSB) || (T >= ASIOSTInt32MSB16 && T <= ASIOSTInt32MSB24);
    if constexpr (T == ASIOSTInt16LSB) {
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 24);
    } else if constexpr (T == ASIOSTInt16MSB) {
        return (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[0]} << 24);
    } else if constexpr (T == ASIOSTInt24LSB) {
        return (std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 24);
    } else if constexpr (T == ASIOSTInt24MSB) {
        return (std::uint32_t{p[2]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[0]} << 24);
    } else if constexpr (T == ASIOSTFloat32LSB || T == ASIOSTFloat32MSB) {
        return float_word(static_cast<double>(std::bit_cast<float>(container32<big>(p))));
    } else if constexpr (T == ASIOSTFloat64LSB || T == ASIOSTFloat64MSB) {
        return float_word(std::bit_cast<double>(container64<big>(p)));
    } else {
        // Int32 and the aligned containers: the sample in the low 16, 18,
        // 20, 24 or 32 bits, moved to the top.
        constexpr unsigned bits = (T == ASIOSTInt32LSB16 || T == ASIOSTInt32MSB16)   ? 16
                                  : (T == ASIOSTInt32LSB18 || T == ASIOSTInt32MSB18) ? 18
                                  : (T == ASIOSTInt32LSB20 || T == ASIOSTInt32MSB20) ? 20
                                  : (T == ASIOSTInt32LSB24 || T == ASIOSTInt32MSB24) ? 24
                                                                                     : 32;
        return container32<big>(p) << (32 - bits);
    }
}

// The single of one sample of a floating-point type T (Float32 or Float64,
// either order).
template <ASIOSampleTypeCode T>
inline std::uint32_t sample_single(const unsigned char* p) {
    constexpr bool big = T == ASIOSTFloat32MSB || T == ASIOSTFloat64MSB;
    if constexpr (T == ASIOSTFloat32LSB || T == ASIOSTFloat32MSB) {
        return kept_single(container32<big>(p));
    } else {
        const double d = std::bit_cast<double>(container64<big>(p));
        if (d != d) return 0;
        return kept_single(std::bit_cast<std::uint32_t>(static_cast<float>(d)));
    }
}

// The bytes of one output sample of Bytes bytes (2, 3 or 4): the upper
// Bytes bytes of the 32-bit value.
template <std::size_t Bytes>
inline void put_sample(std::uint8_t* out, std::uint32_t v) {
    v >>= 8 * (4 - Bytes);
    std::memcpy(out, &v, Bytes);
}

}  // namespace krasio::stream
