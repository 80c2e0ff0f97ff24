// The 128-bit instruction set of the fused kernels (sample_kernels_simd.h),
// in two forms: plain SSE2, which every x86-64 processor runs, and SSSE3 with
// SSE4.1, which reverses and gathers bytes with one shuffle and rounds
// floats up in one instruction. Included by sample_kernels_sse2.cpp and
// sample_kernels_sse41.cpp only, each compiling one form for its target.
#pragma once

namespace krasio::kernels {
namespace {

// The byte shuffle that takes bytes B0-B3 (-1: zero) of every 32-bit lane.
template <int B0, int B1, int B2, int B3>
__m128i shuffle_pattern() {
    constexpr auto at = [](int b, int lane) { return static_cast<char>(b < 0 ? -1 : b + 4 * lane); };
    return _mm_setr_epi8(at(B0, 0), at(B1, 0), at(B2, 0), at(B3, 0), at(B0, 1), at(B1, 1), at(B2, 1), at(B3, 1),
                         at(B0, 2), at(B1, 2), at(B2, 2), at(B3, 2), at(B0, 3), at(B1, 3), at(B2, 3), at(B3, 3));
}

template <bool kSse41>
struct Sse {
    using I = __m128i;
    static constexpr std::size_t kBlock = 8;
    static constexpr bool kPairSteps = false;

    static I load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(unsigned char* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static void store_pair(unsigned char* p, I l, I r) {
        store(p, _mm_unpacklo_epi16(l, r));
        store(p + 16, _mm_unpackhi_epi16(l, r));
    }

    static I swap16(I v) {
        if constexpr (kSse41) {
            return _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
        } else {
            return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        }
    }
    static I bswap32(I v) {
        if constexpr (kSse41) {
            return _mm_shuffle_epi8(v, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
        } else {
            v = _mm_shufflelo_epi16(swap16(v), _MM_SHUFFLE(2, 3, 0, 1));
            return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        }
    }
    static I bswap64(I v) {
        if constexpr (kSse41) {
            return _mm_shuffle_epi8(v, _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
        } else {
            v = _mm_shufflelo_epi16(swap16(v), _MM_SHUFFLE(0, 1, 2, 3));
            return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        }
    }
    template <int k>
    static I slli(I v) {
        return _mm_slli_epi32(v, k);
    }
    template <int k>
    static I srli(I v) {
        return _mm_srli_epi32(v, k);
    }

    static constexpr bool kByteShuffle = kSse41;
    template <int B0, int B1, int B2, int B3>
    static I shuffle32(I v) {
        return _mm_shuffle_epi8(v, shuffle_pattern<B0, B1, B2, B3>());
    }

    static constexpr bool kByteGather = kSse41;
    static constexpr bool kFrameGather = false;
    template <int Low, int High>
    static I gather_pairs(I a, I b) {
        constexpr char L = Low, H = High, Z = -1;
        const I ma = _mm_setr_epi8(L, H, L + 4, H + 4, L + 8, H + 8, L + 12, H + 12, Z, Z, Z, Z, Z, Z, Z, Z);
        const I mb = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, L, H, L + 4, H + 4, L + 8, H + 8, L + 12, H + 12);
        return _mm_or_si128(_mm_shuffle_epi8(a, ma), _mm_shuffle_epi8(b, mb));
    }

    // packs saturates, so the upper halves are moved down with their sign.
    static I pack_high(I a, I b) { return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)); }
    static I blend_words(I lo, I hi) {
        if constexpr (kSse41) {
            return _mm_blend_epi16(lo, hi, 0xAA);
        } else {
            const I low16 = _mm_set1_epi32(0xFFFF);
            return _mm_or_si128(_mm_and_si128(lo, low16), _mm_andnot_si128(low16, hi));
        }
    }

    // Four Float32 samples as words. The word of x is trunc(x *
    // 2147483647.49999), which for 0 < |x| < 1 equals sign(x) * m with m =
    // ceil(|x| * 2^31) - 1; |x| * 2^31 is exact in single precision. Raising
    // |x| to at least 2^-126 first keeps every result and gives zeros,
    // denormals and NaN (maxps returns its second operand for NaN) m = 0.
    // From |x| >= 1 (infinities included) the rounded-up product reaches
    // 2^31, whose conversion yields the most negative word, and m the largest
    // one: the saturated word the rule asks for. Plain SSE2 has no rounding
    // up, so it also keeps the product below 2^31 (below 1 - 2^-24 before
    // scaling) and rounds up as truncation plus one where the product was
    // not whole. All steps are exact and independent of the rounding mode.
    template <bool Big>
    static I float32_word(const unsigned char* p) {
        I bits = load(p);
        if constexpr (Big) bits = bswap32(bits);
        __m128 a = _mm_and_ps(_mm_castsi128_ps(bits), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        a = _mm_max_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x00800000)));
        if constexpr (kSse41) {
            const __m128 scaled = _mm_mul_ps(a, _mm_set1_ps(2147483648.0f));
            const I m = _mm_add_epi32(_mm_cvttps_epi32(_mm_ceil_ps(scaled)), _mm_set1_epi32(-1));
            return _mm_sign_epi32(m, bits);
        } else {
            a = _mm_min_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x3F7FFFFF)));
            const __m128 scaled = _mm_mul_ps(a, _mm_set1_ps(2147483648.0f));
            // floor, less one where the product already was a whole number
            const I t = _mm_cvttps_epi32(scaled);
            const I m = _mm_add_epi32(t, _mm_castps_si128(_mm_cmple_ps(scaled, _mm_cvtepi32_ps(t))));
            const I sign = _mm_srai_epi32(bits, 31);
            return _mm_sub_epi32(_mm_xor_si128(m, sign), sign);
        }
    }

    // Two Float64 samples as the low two words: the product with the
    // full-scale factor truncated. NaN becomes 0 and products above the
    // 32-bit range the largest word; those below it truncate to the most
    // negative word, whose upper half is that of the rule's -(2^31 - 1).
    template <bool Big>
    static I float64_pair(const unsigned char* p) {
        I bits = load(p);
        if constexpr (Big) bits = bswap64(bits);
        const __m128d d = _mm_castsi128_pd(bits);
        __m128d x = _mm_mul_pd(d, _mm_set1_pd(2147483647.49999));
        x = _mm_and_pd(x, _mm_cmpord_pd(d, d));
        x = _mm_min_pd(x, _mm_set1_pd(2147483647.0));
        return _mm_cvttpd_epi32(x);
    }
    template <bool Big>
    static I float64_word(const unsigned char* p) {
        return _mm_unpacklo_epi64(float64_pair<Big>(p), float64_pair<Big>(p + 16));
    }

    // Eight Int24 samples (24 bytes): bytes 1 and 2 of each (Int24LSB), or
    // bytes 1 and 0 (Int24MSB), as the PCM sample's low and high byte.
    template <bool Big>
    static I int24_pcm(const unsigned char* p) {
        if constexpr (kSse41) {
            const I a = load(p);      // samples 0-3 at bytes 0-11
            const I b = load(p + 8);  // samples 4-7 at bytes 4-15
            const I ma = Big ? _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, -1, -1, -1, -1, -1, -1, -1, -1)
                             : _mm_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
            const I mb = Big ? _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 5, 4, 8, 7, 11, 10, 14, 13)
                             : _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 5, 6, 8, 9, 11, 12, 14, 15);
            return _mm_or_si128(_mm_shuffle_epi8(a, ma), _mm_shuffle_epi8(b, mb));
        } else {
            const std::size_t offset = Big ? 0 : 1;
            short s[8];
            for (std::size_t k = 0; k < 8; ++k) std::memcpy(&s[k], p + 3 * k + offset, 2);
            const I v = _mm_setr_epi16(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
            return Big ? swap16(v) : v;
        }
    }
};

}  // namespace
}  // namespace krasio::kernels
