// The stream kernels with AVX2: eight samples per step. Only chosen on
// processors and systems that run AVX2 (sample_kernels_cpu.cpp); with GCC and
// Clang the code after the includes is compiled for that target alone, so
// nothing shared with the rest of the library is built with these
// instructions. The arithmetic is that of the SSE4.1 kernels
// (stream_kernels_sse.h), whose comments explain it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "capture/stream_kernels.h"
#include "capture/stream_samples.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "capture/stream_kernels_simd.h"

namespace krasio::stream::simd {
namespace {

// A byte shuffle applied to both 128-bit quarters.
#define KRASIO_QUADS(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

// The 256-bit operations from which make_table builds the AVX2 kernels. Byte shuffles and unpacks
// in AVX2 stay within each 128-bit quarter, so the methods that need samples from both quarters in
// sequence add a permute or an insert.
struct Avx2 {
    using I = __m256i;
    static constexpr std::size_t kLanes = 8;
    static constexpr std::size_t kQuads = 2;
    static constexpr std::size_t kStep = 8;

    static I load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::uint32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static I set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    template <int k>
    static I slli(I v) {
        return _mm256_slli_epi32(v, k);
    }
    static I bswap32(I v) {
        return _mm256_shuffle_epi8(v, KRASIO_QUADS(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    }
    static I bswap64(I v) {
        return _mm256_shuffle_epi8(v, KRASIO_QUADS(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    }

    // Puts each 16-bit sample in the upper half of its lane with zeros below: 0x8001 becomes
    // 0x80010000. Zero extension suffices because the shift drops the extended bits.
    static I widen16(const unsigned char* p) {
        return _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 16);
    }
    // Exchanges the two upper bytes of each lane, for big-endian samples already widened:
    // 0x12340000 gives 0x00120000 from the right shift and 0x34000000 from the left, together
    // 0x34120000.
    static I swap_upper16(I v) {
        return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v, 8), set1(0x00FF0000u)),
                               _mm256_and_si256(_mm256_slli_epi32(v, 8), set1(0xFF000000u)));
    }

    // Eight Int24 samples (24 bytes): samples 0-3 from bytes 0-15 in the
    // first quarter, samples 4-7 from bytes 8-23 in the second.
    static constexpr bool kInt24 = true;
    template <bool Big>
    static void int24_step(const unsigned char* p, std::uint32_t* dst) {
        constexpr char Z = -1;
        // Two overlapping 16-byte loads read exactly the 24 bytes of the step; one 32-byte load
        // would run 8 bytes past them. Sample 4 starts at byte 12, which is byte 4 of the second
        // quarter, hence the different second half of the masks.
        const I v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
        const I m = Big ? _mm256_setr_epi8(Z, 2, 1, 0, Z, 5, 4, 3, Z, 8, 7, 6, Z, 11, 10, 9,  //
                                           Z, 6, 5, 4, Z, 9, 8, 7, Z, 12, 11, 10, Z, 15, 14, 13)
                        : _mm256_setr_epi8(Z, 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11,  //
                                           Z, 4, 5, 6, Z, 7, 8, 9, Z, 10, 11, 12, Z, 13, 14, 15);
        store(dst, _mm256_shuffle_epi8(v, m));
    }

    // For 0.5 the scaled value is 2^30 and the word 0x3FFFFFFF. For 1.0 it is 2^31, which converts
    // to 0x80000000, and adding -1 wraps that to 0x7FFFFFFF.
    static I float32_word(I bits) {
        __m256 a = _mm256_and_ps(_mm256_castsi256_ps(bits), _mm256_castsi256_ps(set1(0x7FFFFFFFu)));
        // The operand order matters: max returns its second operand for NaN, so NaN ends as word
        // 0. Swapped, NaN would pass through and come out as full scale.
        a = _mm256_max_ps(a, _mm256_castsi256_ps(set1(0x00800000u)));
        const __m256 scaled = _mm256_mul_ps(a, _mm256_set1_ps(2147483648.0f));
        const I m = _mm256_add_epi32(
            _mm256_cvttps_epi32(_mm256_round_ps(scaled, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC)), set1(0xFFFFFFFFu));
        // The float's sign bit is also the integer's, so the sample's own bits can serve as the
        // sign operand.
        return _mm256_sign_epi32(m, bits);
    }

    template <bool Big>
    static __m256d doubles(const unsigned char* p) {
        I bits = load(p);
        if constexpr (Big) bits = bswap64(bits);
        return _mm256_castsi256_pd(bits);
    }
    template <bool Big>
    static __m128i float64_quad(const unsigned char* p) {
        const __m256d d = doubles<Big>(p);
        // NaN must be cleared before the clamp, since min would return its second operand, the
        // limit, for it. The mask compares d with itself, which fails for NaN alone, so infinities
        // go on to be clamped.
        __m256d x = _mm256_and_pd(_mm256_mul_pd(d, _mm256_set1_pd(kFullScale)), _mm256_cmp_pd(d, d, _CMP_ORD_Q));
        // Both bounds are needed because the conversion gives 0x80000000 for anything out of
        // range, which would turn a large positive sample into the most negative word.
        x = _mm256_max_pd(_mm256_min_pd(x, _mm256_set1_pd(kLimit)), _mm256_set1_pd(-kLimit));
        return _mm256_cvttpd_epi32(x);
    }
    template <bool Big>
    static I float64_words(const unsigned char* p) {
        return _mm256_set_m128i(float64_quad<Big>(p + 32), float64_quad<Big>(p));
    }
    // The narrowing rounds by the current floating-point mode, so it relies on the default state
    // convert_stream sets. A value too large for a single becomes an infinity, a pattern that
    // kept_single replaces.
    template <bool Big>
    static I float64_singles(const unsigned char* p) {
        return _mm256_castps_si256(_mm256_set_m128(_mm256_cvtpd_ps(doubles<Big>(p + 32)), _mm256_cvtpd_ps(doubles<Big>(p))));
    }

    // With the sign bit cleared, signed integer compares sort the bit patterns: above 0x7F800000
    // is NaN, equal to it an infinity. Negative infinity, 0xFF800000, becomes 0xBF800000 (-1.0),
    // NaN lanes are cleared to +0.0, and other values keep their bits.
    static I kept_single(I bits) {
        const I magnitude = _mm256_and_si256(bits, set1(0x7FFFFFFFu));
        const I nan = _mm256_cmpgt_epi32(magnitude, set1(0x7F800000u));
        const I inf = _mm256_cmpeq_epi32(magnitude, set1(0x7F800000u));
        const I one = _mm256_or_si256(_mm256_and_si256(bits, set1(0x80000000u)), set1(0x3F800000u));
        return _mm256_andnot_si256(nan, _mm256_blendv_epi8(bits, one, inf));
    }

    // Rounding happens once, in the integer conversion; scaling by a power of two is then exact.
    // The word 0x40000000 gives 0.5.
    static I to_singles(I words) {
        return _mm256_castps_si256(_mm256_mul_ps(_mm256_cvtepi32_ps(words), _mm256_set1_ps(0x1p-31f)));
    }

    static I unpack_lo32(I a, I b) { return _mm256_unpacklo_epi32(a, b); }
    static I unpack_hi32(I a, I b) { return _mm256_unpackhi_epi32(a, b); }
    static I unpack_lo64(I a, I b) { return _mm256_unpacklo_epi64(a, b); }
    static I unpack_hi64(I a, I b) { return _mm256_unpackhi_epi64(a, b); }
    // The unpacks leave a0 b0 a1 b1 and a2 b2 a3 b3 in the low quarters of two registers. Selector
    // 0x20 joins those low quarters, and 0x31 in zip_hi joins the high ones, which restores sample
    // order.
    static I zip_lo(I a, I b) { return _mm256_permute2x128_si256(unpack_lo32(a, b), unpack_hi32(a, b), 0x20); }
    static I zip_hi(I a, I b) { return _mm256_permute2x128_si256(unpack_lo32(a, b), unpack_hi32(a, b), 0x31); }

    // Keeps the upper B bytes of each lane, packed at the start of each quarter: 8 bytes for B =
    // 2, 12 for B = 3, with zeros after them. The quarters are not joined, so callers must close
    // the gap. With B = 3, 0x12345678 leaves the bytes 56 34 12.
    template <std::size_t B>
    static I narrow(I v) {
        constexpr char Z = -1;
        if constexpr (B == 4) {
            return v;
        } else if constexpr (B == 2) {
            return _mm256_shuffle_epi8(v, KRASIO_QUADS(2, 3, 6, 7, 10, 11, 14, 15, Z, Z, Z, Z, Z, Z, Z, Z));
        } else {
            return _mm256_shuffle_epi8(v, KRASIO_QUADS(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, Z, Z, Z, Z));
        }
    }

    template <std::size_t Q>
    static __m128i quad(I v) {
        if constexpr (Q == 0) {
            return _mm256_castsi256_si128(v);
        } else {
            return _mm256_extracti128_si256(v, 1);
        }
    }

    // Eight channels of eight frames into eight frames of eight channels:
    // 4x4 transposes within the quarters, then the quarters exchanged.
    static void transpose(I (&r)[8]) {
        I t[8], u[8];
        for (int i = 0; i < 8; i += 2) {
            t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
            t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
        }
        // Now u[k] holds frame k in its low quarter and frame k + 4 in its high one, for channels
        // 0-3; u[k + 4] holds the same frames for channels 4-7.
        for (int i = 0; i < 8; i += 4) {
            u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
            u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
            u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
            u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
        }
        for (int k = 0; k < 4; ++k) {
            r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
            r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
        }
    }
    // One frame of eight samples of B bytes, exactly.
    template <std::size_t B>
    static void put_frame(std::uint8_t* p, I v) {
        if constexpr (B == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        } else if constexpr (B == 2) {
            // Selector 0x08 moves 64-bit units 0 and 2, the packed halves of the two quarters,
            // next to each other in the low 16 bytes.
            store16(p, _mm256_castsi256_si128(_mm256_permute4x64_epi64(narrow<2>(v), 0x08)));
        } else {
            // Channels 4-7 start at byte 12, so the second store has to follow the first, whose
            // last 4 bytes are zero padding. Together they cover 12 + 12 = 24 bytes and write
            // nothing beyond the frame.
            const I x = narrow<3>(v);
            store16(p, _mm256_castsi256_si128(x));  // its last 4 bytes rewritten next
            store12(p + 12, _mm256_extracti128_si256(x, 1));
        }
    }
};

#undef KRASIO_QUADS

// Built at compile time, so fetching the table runs no start-up code.
constexpr StreamKernels kTable = make_table<Avx2>();

}  // namespace
}  // namespace krasio::stream::simd

namespace krasio::stream {
const StreamKernels& avx2_kernels() { return simd::kTable; }
}  // namespace krasio::stream

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
