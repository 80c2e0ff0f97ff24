// The stream kernels with AVX-512 F and BW: sixteen samples per step. Only
// chosen on processors and systems that run AVX-512 F, BW, DQ and VL
// (sample_kernels_cpu.cpp); with GCC and Clang the code after the includes
// is compiled for that target alone, so nothing shared with the rest of the
// library is built with these instructions. The arithmetic is that of the
// SSE4.1 kernels (stream_kernels_sse.h), whose comments explain it; here
// rounding up and conversion are one instruction, and compares give masks.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start from a deliberately undefined vector,
// which its own uninitialised-use warnings report inside the header.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "capture/stream_kernels.h"
#include "capture/stream_samples.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl")
#endif

#include "capture/stream_kernels_simd.h"

namespace krasio::stream::simd {
namespace {

struct Avx512 {
    using I = __m512i;
    static constexpr std::size_t kLanes = 16;
    static constexpr std::size_t kQuads = 4;
    static constexpr std::size_t kStep = 16;

    static I load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    static void store(std::uint32_t* p, I v) { _mm512_storeu_si512(p, v); }
    static I set1(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
    template <int k>
    static I slli(I v) {
        return _mm512_slli_epi32(v, k);
    }
    static I quads(__m128i pattern) { return _mm512_broadcast_i32x4(pattern); }
    static I bswap32(I v) {
        return _mm512_shuffle_epi8(v, quads(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)));
    }
    static I bswap64(I v) {
        return _mm512_shuffle_epi8(v, quads(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8)));
    }

    static I widen16(const unsigned char* p) {
        return _mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))), 16);
    }
    static I swap_upper16(I v) {
        return _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(v, 8), set1(0x00FF0000u)),
                               _mm512_and_si512(_mm512_slli_epi32(v, 8), set1(0xFF000000u)));
    }

    // Sixteen Int24 samples (48 bytes): a masked load of exactly those bytes
    // (nothing beyond them is touched), three 32-bit units to each quarter,
    // then a byte shuffle within the quarters.
    static constexpr bool kInt24 = true;
    template <bool Big>
    static void int24_step(const unsigned char* p, std::uint32_t* dst) {
        constexpr char Z = -1;
        const I bytes = _mm512_maskz_loadu_epi32(0x0FFF, p);
        const I spread = _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11), bytes);
        const I m = Big ? quads(_mm_setr_epi8(Z, 2, 1, 0, Z, 5, 4, 3, Z, 8, 7, 6, Z, 11, 10, 9))
                        : quads(_mm_setr_epi8(Z, 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11));
        store(dst, _mm512_shuffle_epi8(spread, m));
    }

    static I float32_word(I bits) {
        __m512 a = _mm512_castsi512_ps(_mm512_and_si512(bits, set1(0x7FFFFFFFu)));
        a = _mm512_max_ps(a, _mm512_castsi512_ps(set1(0x00800000u)));
        const __m512 scaled = _mm512_mul_ps(a, _mm512_set1_ps(2147483648.0f));
        const I m = _mm512_add_epi32(_mm512_cvt_roundps_epi32(scaled, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC),
                                     set1(0xFFFFFFFFu));
        const __mmask16 negative = _mm512_cmplt_epi32_mask(bits, _mm512_setzero_si512());
        return _mm512_mask_sub_epi32(m, negative, _mm512_setzero_si512(), m);
    }

    template <bool Big>
    static __m512d doubles(const unsigned char* p) {
        I bits = load(p);
        if constexpr (Big) bits = bswap64(bits);
        return _mm512_castsi512_pd(bits);
    }
    template <bool Big>
    static __m256i float64_octet(const unsigned char* p) {
        const __m512d d = doubles<Big>(p);
        const __mmask8 ordered = _mm512_cmp_pd_mask(d, d, _CMP_ORD_Q);
        const __m512d x = _mm512_max_pd(_mm512_min_pd(_mm512_mul_pd(d, _mm512_set1_pd(kFullScale)), _mm512_set1_pd(kLimit)),
                                        _mm512_set1_pd(-kLimit));
        return _mm512_maskz_cvttpd_epi32(ordered, x);
    }
    template <bool Big>
    static I float64_words(const unsigned char* p) {
        return _mm512_inserti64x4(_mm512_castsi256_si512(float64_octet<Big>(p)), float64_octet<Big>(p + 64), 1);
    }
    template <bool Big>
    static I float64_singles(const unsigned char* p) {
        const __m256d lo = _mm256_castps_pd(_mm512_cvtpd_ps(doubles<Big>(p)));
        const __m256d hi = _mm256_castps_pd(_mm512_cvtpd_ps(doubles<Big>(p + 64)));
        return _mm512_castpd_si512(_mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1));
    }

    // One fix-up by the class of each value: NaN (quiet or signalling) +0.0,
    // -infinity -1.0, +infinity +1.0, every other value (zeros and
    // denormals included, which the default state does not flush) itself.
    // The table holds one response per class, class 0 in the lowest nibble:
    // QNaN, SNaN, zero, +1.0, -infinity, +infinity, negative, positive.
    static I kept_single(I bits) {
        const __m512 x = _mm512_castsi512_ps(bits);
        return _mm512_castps_si512(_mm512_fixupimm_ps(x, x, set1(0x11A91188u), 0));
    }

    static I to_singles(I words) {
        return _mm512_castps_si512(_mm512_mul_ps(_mm512_cvtepi32_ps(words), _mm512_set1_ps(0x1p-31f)));
    }

    static I unpack_lo32(I a, I b) { return _mm512_unpacklo_epi32(a, b); }
    static I unpack_hi32(I a, I b) { return _mm512_unpackhi_epi32(a, b); }
    static I unpack_lo64(I a, I b) { return _mm512_unpacklo_epi64(a, b); }
    static I unpack_hi64(I a, I b) { return _mm512_unpackhi_epi64(a, b); }
    static I zip_lo(I a, I b) {
        return _mm512_permutex2var_epi32(a, _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), b);
    }
    static I zip_hi(I a, I b) {
        return _mm512_permutex2var_epi32(a, _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31), b);
    }

    template <std::size_t B>
    static I narrow(I v) {
        constexpr char Z = -1;
        if constexpr (B == 4) {
            return v;
        } else if constexpr (B == 2) {
            return _mm512_shuffle_epi8(v, quads(_mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, Z, Z, Z, Z, Z, Z, Z, Z)));
        } else {
            return _mm512_shuffle_epi8(v, quads(_mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, Z, Z, Z, Z)));
        }
    }

    template <std::size_t Q>
    static __m128i quad(I v) {
        if constexpr (Q == 0) {
            return _mm512_castsi512_si128(v);
        } else {
            return _mm512_extracti32x4_epi32(v, Q);
        }
    }

    // Sixteen channels of sixteen frames into sixteen frames of sixteen
    // channels: 4x4 transposes within the quarters (quarter q of u[k] holds
    // frame 4q + k of channels 4i to 4i + 3 in u[4i + k]), then a 4x4
    // transpose of the quarters.
    static void transpose(I (&r)[16]) {
        I t[16], u[16];
        for (int i = 0; i < 16; i += 2) {
            t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
            t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
        }
        for (int i = 0; i < 16; i += 4) {
            u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
            u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
            u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
            u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
        }
        for (int k = 0; k < 4; ++k) {
            const I v0 = _mm512_shuffle_i32x4(u[k], u[k + 4], 0x88);
            const I v1 = _mm512_shuffle_i32x4(u[k], u[k + 4], 0xDD);
            const I v2 = _mm512_shuffle_i32x4(u[k + 8], u[k + 12], 0x88);
            const I v3 = _mm512_shuffle_i32x4(u[k + 8], u[k + 12], 0xDD);
            r[k] = _mm512_shuffle_i32x4(v0, v2, 0x88);
            r[k + 8] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
            r[k + 4] = _mm512_shuffle_i32x4(v1, v3, 0x88);
            r[k + 12] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
        }
    }
    // One frame of sixteen samples of B bytes, exactly.
    template <std::size_t B>
    static void put_frame(std::uint8_t* p, I v) {
        if constexpr (B == 4) {
            _mm512_storeu_si512(p, v);
        } else if constexpr (B == 2) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi32_epi16(_mm512_srli_epi32(v, 16)));
        } else {
            const I packed = _mm512_permutexvar_epi32(
                _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15), narrow<3>(v));
            _mm512_mask_storeu_epi32(p, 0x0FFF, packed);
        }
    }
};

constexpr StreamKernels kTable = make_table<Avx512>();

}  // namespace
}  // namespace krasio::stream::simd

namespace krasio::stream {
const StreamKernels& avx512_kernels() { return simd::kTable; }
}  // namespace krasio::stream

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
