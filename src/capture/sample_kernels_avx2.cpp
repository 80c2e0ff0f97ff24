// The fused kernels with AVX2: sixteen samples per step. Only chosen on
// processors and systems that run AVX2 (sample_kernels_cpu.cpp); with GCC and
// Clang the code after the includes is compiled for that target alone, so
// nothing shared with the rest of the library is built with these
// instructions. The arithmetic is that of the SSE4.1 kernels
// (sample_kernels_sse.h), whose comments explain it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "capture/sample_kernels_fused.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "capture/sample_kernels_sse.h"
#include "capture/sample_kernels_simd.h"

namespace krasio::kernels {
namespace {

// A byte shuffle applied to both 128-bit lanes.
#define KRASIO_LANES(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

struct Avx2 {
    using I = __m256i;
    static constexpr std::size_t kBlock = 16;
    static constexpr bool kPairSteps = false;

    static I load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(unsigned char* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // The in-lane interleave gives frames 0-3 | 8-11 and 4-7 | 12-15: one
    // exchange of lanes puts them in order.
    static void store_pair(unsigned char* p, I l, I r) {
        const I lo = _mm256_unpacklo_epi16(l, r);
        const I hi = _mm256_unpackhi_epi16(l, r);
        store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
        store(p + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }

    static I swap16(I v) {
        return _mm256_shuffle_epi8(v, KRASIO_LANES(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    }
    static I bswap32(I v) {
        return _mm256_shuffle_epi8(v, KRASIO_LANES(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    }
    static I bswap64(I v) {
        return _mm256_shuffle_epi8(v, KRASIO_LANES(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    }
    template <int k>
    static I slli(I v) {
        return _mm256_slli_epi32(v, k);
    }
    template <int k>
    static I srli(I v) {
        return _mm256_srli_epi32(v, k);
    }

    static constexpr bool kByteShuffle = true;
    template <int B0, int B1, int B2, int B3>
    static I shuffle32(I v) {
        return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(shuffle_pattern<B0, B1, B2, B3>()));
    }

    // Shuffles work within lanes: a's samples to the low half of each lane,
    // b's to the high half (a0-3 b0-3 | a4-7 b4-7), then the quarters are
    // put in order.
    static constexpr bool kByteGather = true;
    static constexpr bool kFrameGather = false;
    template <int Low, int High>
    static I gather_pairs(I a, I b) {
        constexpr char L = Low, H = High, Z = -1;
        const I ma = KRASIO_LANES(L, H, L + 4, H + 4, L + 8, H + 8, L + 12, H + 12, Z, Z, Z, Z, Z, Z, Z, Z);
        const I mb = KRASIO_LANES(Z, Z, Z, Z, Z, Z, Z, Z, L, H, L + 4, H + 4, L + 8, H + 8, L + 12, H + 12);
        return _mm256_permute4x64_epi64(_mm256_or_si256(_mm256_shuffle_epi8(a, ma), _mm256_shuffle_epi8(b, mb)),
                                        0xD8);
    }

    // packs works within lanes too: the quarters are put in order after it.
    static I pack_high(I a, I b) {
        return _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16)),
                                        0xD8);
    }
    static I blend_words(I lo, I hi) { return _mm256_blend_epi16(lo, hi, 0xAA); }

    template <bool Big>
    static I float32_word(const unsigned char* p) {
        I bits = load(p);
        if constexpr (Big) bits = bswap32(bits);
        __m256 a = _mm256_and_ps(_mm256_castsi256_ps(bits), _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
        a = _mm256_max_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x00800000)));
        const __m256 scaled = _mm256_mul_ps(a, _mm256_set1_ps(2147483648.0f));
        const I m = _mm256_add_epi32(
            _mm256_cvttps_epi32(_mm256_round_ps(scaled, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC)),
            _mm256_set1_epi32(-1));
        return _mm256_sign_epi32(m, bits);
    }

    template <bool Big>
    static __m128i float64_quad(const unsigned char* p) {
        I bits = load(p);
        if constexpr (Big) bits = bswap64(bits);
        const __m256d d = _mm256_castsi256_pd(bits);
        __m256d x = _mm256_mul_pd(d, _mm256_set1_pd(2147483647.49999));
        x = _mm256_and_pd(x, _mm256_cmp_pd(d, d, _CMP_ORD_Q));
        x = _mm256_min_pd(x, _mm256_set1_pd(2147483647.0));
        return _mm256_cvttpd_epi32(x);
    }
    template <bool Big>
    static I float64_word(const unsigned char* p) {
        return _mm256_set_m128i(float64_quad<Big>(p + 32), float64_quad<Big>(p));
    }

    // Sixteen Int24 samples (48 bytes) in memory order, from bytes 8-39 and
    // from bytes 0-15 and 32-47 side by side: the first lane of each holds
    // samples 0-4 and 5-7 whole, the second lane samples 8-10 and 11-15.
    // Every load stays within the 48 bytes.
    static __m128i half(const unsigned char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }
    template <bool Big>
    static I int24_pcm(const unsigned char* p) {
        const I middle = load(p + 8);
        const I ends = _mm256_inserti128_si256(_mm256_castsi128_si256(half(p)), half(p + 32), 1);
        constexpr char Z = -1;
        const I mends = Big ? _mm256_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 13, 12, Z, Z, Z, Z, Z, Z,  //
                                               Z, Z, Z, Z, Z, Z, 2, 1, 5, 4, 8, 7, 11, 10, 14, 13)
                            : _mm256_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, Z, Z, Z, Z, Z, Z,  //
                                               Z, Z, Z, Z, Z, Z, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15);
        const I mmiddle = Big ? _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 8, 7, 11, 10, 14, 13,  //
                                                 1, 0, 4, 3, 7, 6, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z)
                              : _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 8, 9, 11, 12, 14, 15,  //
                                                 1, 2, 4, 5, 7, 8, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
        return _mm256_or_si256(_mm256_shuffle_epi8(ends, mends), _mm256_shuffle_epi8(middle, mmiddle));
    }
};

#undef KRASIO_LANES

constexpr KernelTable kTable = simd::make_table<Avx2>();

}  // namespace

const KernelTable& avx2_table() { return kTable; }

}  // namespace krasio::kernels

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
