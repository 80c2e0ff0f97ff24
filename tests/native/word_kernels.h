// Per-type conversion of one channel of driver samples into 32-bit words
// whose upper half carries the 16-bit PCM sample.
//
// Word layouts (bytes in memory order):
// - little class: the word is the sample scaled to the full signed 32-bit
//   range, stored natively; bytes 2 and 3 are the low and high byte of the
//   16-bit result.
// - big class: the same word with the two bytes of each 16-bit half swapped,
//   so byte 2 holds the sample's most significant byte and byte 3 the next
//   one. For Int16MSB that is the sample's own bytes: hi lo become 0 0 hi lo.
// A packer of each class (convert_channel.h) reads bytes 2 and 3 in its order, so
// both classes give the same PCM for the same sample value.
//
// These word converters serve the per-channel form (convert_channel.h); the
// capture path itself runs the fused kernels (sample_kernels_fused.h), which
// give the same PCM in one pass. Every converter is a plain loop over
// fixed-size blocks that compilers vectorise (the 24-bit formats, whose samples straddle words, stay scalar);
// nothing allocates, locks or logs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "asio/sample_types.h"
#include "capture/stream_samples.h"

namespace krasio {

// Word layouts above are defined on the machine's own byte order; every
// Windows target the library ships for is little-endian.
static_assert(std::endian::native == std::endian::little, "the capture path assumes a little-endian machine");

// Converts n samples at source into n words and returns them: in scratch
// (4 * n bytes) for the 16- and 24-bit types, otherwise at the start of
// source, which is rewritten in place and must be aligned for 32-bit words
// (driver buffers are). Sources of the scratch types are only read; scratch
// may be null for all other types.
using SampleConverter = std::int32_t* (*)(std::int32_t* scratch, void* source, std::size_t n);

// The converter of a type. Types the capture path cannot convert get one
// that leaves the buffer as it is and returns source.
SampleConverter converter_for(ASIOSampleTypeCode type);

namespace kernels {

// Samples decoded before any of their words is stored.
inline constexpr std::size_t kBlockSamples = 16;

// Full-scale factor of the floating-point types, and the largest magnitude a
// product may keep before truncation.
inline constexpr double kFloatFullScale = 2147483647.49999;
inline constexpr double kFloatLimit = 2147483647.0;

inline std::uint16_t load_u16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

using stream::load32;
using stream::load64;
using stream::swap32;
using stream::swap64;

// Turns a little-class word into its big-class layout.
constexpr std::uint32_t swap_half_bytes(std::uint32_t v) {
    return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
}

// A floating-point sample as a little-class word: scaled by the full-scale
// factor and truncated toward zero. Products beyond the 32-bit range (samples
// beyond +-1.0, infinities) saturate to +-(2^31 - 1), NaN gives 0; within
// +-1.0 the result is the plain truncated product. Written as selects the
// compiler turns into vector compares and masks.
inline std::uint32_t float_word(double x) {
    double p = x * kFloatFullScale;
    p = p < kFloatLimit ? p : kFloatLimit;  // NaN becomes the limit here ...
    p = p > -kFloatLimit ? p : -kFloatLimit;
    const std::uint32_t word = static_cast<std::uint32_t>(static_cast<std::int32_t>(p));
    return x == x ? word : 0u;  // ... and 0 here
}

// Sample formats. Byte formats (the 16- and 24-bit integers) build the word
// of one sample from its bytes. Container formats read a 32- or 64-bit
// container in the machine's order, reversed for the big-endian types, and
// make the word from its value.

// Int16LSB and Int16MSB: the two sample bytes become bytes 2 and 3 of the
// word, which is the little-class word of Int16LSB and the big-class word of
// Int16MSB.
struct Int16Format {
    static constexpr std::size_t kBytes = 2;
    static std::uint32_t word(const unsigned char* p) { return static_cast<std::uint32_t>(load_u16(p)) << 16; }
};

// The 24-bit formats make their word from the 4 bytes that end with the
// sample's last byte (one byte before the sample, then its three): a single
// load instead of three. The first sample of a buffer, which has no byte
// before it, is read byte by byte.
template <class Format>
struct Int24Window {
    static constexpr std::size_t kBytes = 3;
    static std::uint32_t word(const unsigned char* p) {
        return Format::from_window((static_cast<std::uint32_t>(p[0]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                   (static_cast<std::uint32_t>(p[2]) << 24));
    }
    static std::uint32_t word_after(const unsigned char* p) { return Format::from_window(load32(p - 1)); }
};

// Int24LSB, bytes b0 b1 b2: word bytes 0 b0 b1 b2.
struct Int24LsbFormat : Int24Window<Int24LsbFormat> {
    static std::uint32_t from_window(std::uint32_t w) { return w & 0xFFFFFF00u; }
};

// Int24MSB, bytes b0 b1 b2 most significant first: big-class word bytes
// b2 0 b0 b1.
struct Int24MsbFormat : Int24Window<Int24MsbFormat> {
    static std::uint32_t from_window(std::uint32_t w) { return (w >> 24) | ((w << 8) & 0xFFFF0000u); }
};

// Int32MSB, bytes b0 b1 b2 b3 most significant first: big-class word bytes
// b2 b3 b0 b1, the container read in the machine's order and rotated by half
// its width (no byte reversal needed).
struct Int32MsbFormat {
    using Container = std::uint32_t;
    static constexpr bool kBigEndian = false;
    static std::uint32_t word(Container c) { return std::rotl(c, 16); }
};

template <bool BigEndian>
struct Float32Format {
    using Container = std::uint32_t;
    static constexpr bool kBigEndian = BigEndian;
    static std::uint32_t word(Container c) {
        const std::uint32_t w = float_word(static_cast<double>(std::bit_cast<float>(c)));
        return BigEndian ? swap_half_bytes(w) : w;
    }
};

template <bool BigEndian>
struct Float64Format {
    using Container = std::uint64_t;
    static constexpr bool kBigEndian = BigEndian;
    static std::uint32_t word(Container c) {
        const std::uint32_t w = float_word(std::bit_cast<double>(c));
        return BigEndian ? swap_half_bytes(w) : w;
    }
};

// Int32LSB16/18/20/24 and their big-endian twins: a sample held in the low
// 16, 18, 20 or 24 bits of a 32-bit container, moved to the top of the word.
// Bits above the sample are shifted out, whatever they hold.
template <unsigned SampleBits, bool BigEndian>
struct AlignedInt32Format {
    static_assert(SampleBits >= 16 && SampleBits < 32);
    using Container = std::uint32_t;
    static constexpr bool kBigEndian = BigEndian;
    static std::uint32_t word(Container c) {
        const std::uint32_t w = c << (32u - SampleBits);
        return BigEndian ? swap_half_bytes(w) : w;
    }
};

template <class Format>
concept ContainerFormat = requires { typename Format::Container; };

template <class Format>
concept WindowFormat = requires(const unsigned char* p) { Format::word_after(p); };

// Reverses the bytes of every container of a block. Done as separate passes
// (bytes within 16-bit units, then 16-bit units within 32, then 32-bit
// halves) because each pass vectorises with plain shifts, where a byte swap
// per element compiles to a scalar instruction on baseline x86-64.
inline void reverse_bytes(std::uint32_t (&c)[kBlockSamples]) {
    for (std::size_t j = 0; j < kBlockSamples; ++j) c[j] = swap_half_bytes(c[j]);
    for (std::size_t j = 0; j < kBlockSamples; ++j) c[j] = std::rotl(c[j], 16);
}

inline void reverse_bytes(std::uint64_t (&c)[kBlockSamples]) {
    for (std::size_t j = 0; j < kBlockSamples; ++j) {
        c[j] = ((c[j] & 0x00FF00FF00FF00FFull) << 8) | ((c[j] >> 8) & 0x00FF00FF00FF00FFull);
    }
    for (std::size_t j = 0; j < kBlockSamples; ++j) {
        c[j] = ((c[j] & 0x0000FFFF0000FFFFull) << 16) | ((c[j] >> 16) & 0x0000FFFF0000FFFFull);
    }
    for (std::size_t j = 0; j < kBlockSamples; ++j) c[j] = std::rotl(c[j], 32);
}

template <class Format>
inline typename Format::Container load_container(const unsigned char* p) {
    typename Format::Container c;
    std::memcpy(&c, p, sizeof c);
    if constexpr (Format::kBigEndian) {
        if constexpr (sizeof c == 8) {
            c = swap64(c);
        } else {
            c = swap32(c);
        }
    }
    return c;
}

template <class Format>
constexpr std::size_t sample_bytes() {
    if constexpr (ContainerFormat<Format>) {
        return sizeof(typename Format::Container);
    } else {
        return Format::kBytes;
    }
}

// The words of one full block of samples. Window formats read the byte
// before the block, which the caller guarantees to exist.
template <class Format>
inline void decode_block(const unsigned char* src, std::uint32_t (&words)[kBlockSamples]) {
    if constexpr (ContainerFormat<Format>) {
        if constexpr (Format::kBigEndian) {
            typename Format::Container c[kBlockSamples];
            std::memcpy(c, src, sizeof c);
            reverse_bytes(c);
            for (std::size_t j = 0; j < kBlockSamples; ++j) words[j] = Format::word(c[j]);
        } else {
            for (std::size_t j = 0; j < kBlockSamples; ++j) {
                words[j] = Format::word(load_container<Format>(src + j * sample_bytes<Format>()));
            }
        }
    } else if constexpr (WindowFormat<Format>) {
        for (std::size_t j = 0; j < kBlockSamples; ++j) words[j] = Format::word_after(src + j * Format::kBytes);
    } else {
        for (std::size_t j = 0; j < kBlockSamples; ++j) words[j] = Format::word(src + j * Format::kBytes);
    }
}

// The word of one sample.
template <class Format>
inline std::uint32_t decode_one(const unsigned char* p) {
    if constexpr (ContainerFormat<Format>) {
        return Format::word(load_container<Format>(p));
    } else {
        return Format::word(p);
    }
}

// Decodes n samples at src into n words at dst. A block is decoded in full
// before its words are stored, and the words of samples of 4 bytes or more
// never reach bytes of samples not yet read, so dst may be src itself.
template <class Format>
inline void decode_samples(std::int32_t* dst, const unsigned char* src, std::size_t n) {
    constexpr std::size_t bytes = sample_bytes<Format>();
    std::size_t i = 0;
    if constexpr (WindowFormat<Format>) {
        // The first sample has no byte before it: the blocks start after it.
        if (n == 0) return;
        const std::uint32_t w = Format::word(src);
        std::memcpy(dst, &w, sizeof w);
        i = 1;
    }
    for (; i + kBlockSamples <= n; i += kBlockSamples) {
        std::uint32_t words[kBlockSamples];
        decode_block<Format>(src + i * bytes, words);
        std::memcpy(dst + i, words, sizeof words);
    }
    for (; i < n; ++i) {
        const std::uint32_t w = decode_one<Format>(src + i * bytes);
        std::memcpy(dst + i, &w, sizeof w);
    }
}

// Converters, in the SampleConverter shape.

template <class Format>
std::int32_t* convert_to_scratch(std::int32_t* scratch, void* source, std::size_t n) {
    static_assert(sample_bytes<Format>() < 4);
    decode_samples<Format>(scratch, static_cast<const unsigned char*>(source), n);
    return scratch;
}

template <class Format>
std::int32_t* convert_in_place(std::int32_t*, void* source, std::size_t n) {
    static_assert(sample_bytes<Format>() >= 4);
    decode_samples<Format>(static_cast<std::int32_t*>(source), static_cast<const unsigned char*>(source), n);
    return static_cast<std::int32_t*>(source);
}

// Int32LSB already is its own word; codes the capture path cannot convert
// are passed through the same way.
inline std::int32_t* keep_as_is(std::int32_t*, void* source, std::size_t) {
    return static_cast<std::int32_t*>(source);
}

}  // namespace kernels
}  // namespace krasio
