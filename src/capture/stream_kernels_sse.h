// The 128-bit instruction set of the stream kernels (stream_kernels_simd.h),
// in two forms: plain SSE2, which every x86-64 processor runs, and SSSE3 with
// SSE4.1, which reverses and gathers bytes with one shuffle, rounds floats up
// in one instruction and blends lanes. Included by stream_kernels_sse2.cpp and
// stream_kernels_sse41.cpp only, each compiling one form for its target.
#pragma once

namespace krasio::stream::simd {
namespace {

template <bool kSse41>
struct Sse {
    using I = __m128i;
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kQuads = 1;
    static constexpr std::size_t kStep = 8;

    static I load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::uint32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static I set1(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
    template <int k>
    static I slli(I v) {
        return _mm_slli_epi32(v, k);
    }

    static I bswap32(I v) {
        if constexpr (kSse41) {
            return _mm_shuffle_epi8(v, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
        } else {
            v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
            return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        }
    }
    static I bswap64(I v) {
        if constexpr (kSse41) {
            return _mm_shuffle_epi8(v, _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
        } else {
            v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
            return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        }
    }

    static I widen16(const unsigned char* p) {
        return _mm_unpacklo_epi16(_mm_setzero_si128(), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static I swap_upper16(I v) {
        return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 8), set1(0x00FF0000u)),
                            _mm_and_si128(_mm_slli_epi32(v, 8), set1(0xFF000000u)));
    }

    // What SSE4.1 makes faster: Int24 in one shuffle, the float rule's
    // rounding up in one instruction, three-byte samples gathered by one
    // shuffle. Everything else runs as well in SSE2 and is left to it.
    static constexpr bool keeps(ASIOSampleTypeCode t, bool single) {
        if constexpr (!kSse41) return true;
        return bytes_per_sample(t) == 3 || (!single && (t == ASIOSTFloat32LSB || t == ASIOSTFloat32MSB));
    }
    static constexpr bool keeps_writer(std::size_t bytes) { return !kSse41 || bytes == 3; }

    static constexpr bool kInt24 = kSse41;
    // Eight Int24 samples (24 bytes) as two vectors of words: samples 0-3 at
    // bytes 0-11 of the first load, samples 4-7 at bytes 4-15 of the second,
    // so neither load reaches beyond the 24 bytes.
    template <bool Big>
    static void int24_step(const unsigned char* p, std::uint32_t* dst) {
        constexpr char Z = -1;
        const I a = Big ? _mm_setr_epi8(Z, 2, 1, 0, Z, 5, 4, 3, Z, 8, 7, 6, Z, 11, 10, 9)
                        : _mm_setr_epi8(Z, 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11);
        const I b = Big ? _mm_setr_epi8(Z, 6, 5, 4, Z, 9, 8, 7, Z, 12, 11, 10, Z, 15, 14, 13)
                        : _mm_setr_epi8(Z, 4, 5, 6, Z, 7, 8, 9, Z, 10, 11, 12, Z, 13, 14, 15);
        store(dst, _mm_shuffle_epi8(load(p), a));
        store(dst + 4, _mm_shuffle_epi8(load(p + 8), b));
    }

    // The word of x is sign(x) * (ceil(|x| * 2^31) - 1) for 0 < |x| < 1;
    // |x| * 2^31 is exact in single precision. Raising |x| to at least
    // 2^-126 gives zeros, denormals and NaN (maxps returns its second operand
    // for NaN) the word 0. From |x| >= 1 (infinities included) the rounded-up
    // product reaches 2^31, whose conversion yields the most negative word,
    // and less one the largest: the saturated word. Plain SSE2 has no
    // rounding up: it keeps the product below 2^31 (|x| below 1 - 2^-24),
    // rounds up as truncation plus one where the product was not whole, and
    // saturates |x| >= 1 by a compare.
    static I float32_word(I bits) {
        __m128 a = _mm_and_ps(_mm_castsi128_ps(bits), _mm_castsi128_ps(set1(0x7FFFFFFFu)));
        a = _mm_max_ps(a, _mm_castsi128_ps(set1(0x00800000u)));
        if constexpr (kSse41) {
            const __m128 scaled = _mm_mul_ps(a, _mm_set1_ps(2147483648.0f));
            const I m = _mm_add_epi32(_mm_cvttps_epi32(_mm_ceil_ps(scaled)), set1(0xFFFFFFFFu));
            return _mm_sign_epi32(m, bits);
        } else {
            const I full = _mm_castps_si128(_mm_cmpge_ps(a, _mm_set1_ps(1.0f)));
            a = _mm_min_ps(a, _mm_castsi128_ps(set1(0x3F7FFFFFu)));
            const __m128 scaled = _mm_mul_ps(a, _mm_set1_ps(2147483648.0f));
            const I t = _mm_cvttps_epi32(scaled);
            I m = _mm_add_epi32(t, _mm_castps_si128(_mm_cmple_ps(scaled, _mm_cvtepi32_ps(t))));
            m = _mm_or_si128(m, _mm_srli_epi32(full, 1));
            const I sign = _mm_srai_epi32(bits, 31);
            return _mm_sub_epi32(_mm_xor_si128(m, sign), sign);
        }
    }

    // Two Float64 samples: the product with the full-scale factor, NaN 0,
    // saturated to +-(2^31 - 1), truncated.
    template <bool Big>
    static __m128d doubles(const unsigned char* p) {
        I bits = load(p);
        if constexpr (Big) bits = bswap64(bits);
        return _mm_castsi128_pd(bits);
    }
    template <bool Big>
    static I float64_pair(const unsigned char* p) {
        const __m128d d = doubles<Big>(p);
        __m128d x = _mm_and_pd(_mm_mul_pd(d, _mm_set1_pd(kFullScale)), _mm_cmpord_pd(d, d));
        x = _mm_max_pd(_mm_min_pd(x, _mm_set1_pd(kLimit)), _mm_set1_pd(-kLimit));
        return _mm_cvttpd_epi32(x);
    }
    template <bool Big>
    static I float64_words(const unsigned char* p) {
        return _mm_unpacklo_epi64(float64_pair<Big>(p), float64_pair<Big>(p + 16));
    }
    template <bool Big>
    static I float64_singles(const unsigned char* p) {
        return _mm_castps_si128(_mm_movelh_ps(_mm_cvtpd_ps(doubles<Big>(p)), _mm_cvtpd_ps(doubles<Big>(p + 16))));
    }

    static I kept_single(I bits) {
        const I magnitude = _mm_and_si128(bits, set1(0x7FFFFFFFu));
        const I nan = _mm_cmpgt_epi32(magnitude, set1(0x7F800000u));
        const I inf = _mm_cmpeq_epi32(magnitude, set1(0x7F800000u));
        const I one = _mm_or_si128(_mm_and_si128(bits, set1(0x80000000u)), set1(0x3F800000u));
        I v;
        if constexpr (kSse41) {
            v = _mm_blendv_epi8(bits, one, inf);
        } else {
            v = _mm_or_si128(_mm_and_si128(inf, one), _mm_andnot_si128(inf, bits));
        }
        return _mm_andnot_si128(nan, v);
    }

    static I to_singles(I words) {
        return _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(words), _mm_set1_ps(0x1p-31f)));
    }

    static I unpack_lo32(I a, I b) { return _mm_unpacklo_epi32(a, b); }
    static I unpack_hi32(I a, I b) { return _mm_unpackhi_epi32(a, b); }
    static I unpack_lo64(I a, I b) { return _mm_unpacklo_epi64(a, b); }
    static I unpack_hi64(I a, I b) { return _mm_unpackhi_epi64(a, b); }
    static I zip_lo(I a, I b) { return _mm_unpacklo_epi32(a, b); }
    static I zip_hi(I a, I b) { return _mm_unpackhi_epi32(a, b); }

    template <std::size_t B>
    static I narrow(I v) {
        if constexpr (B == 4) {
            return v;
        } else if constexpr (kSse41) {
            constexpr char Z = -1;
            return B == 2 ? _mm_shuffle_epi8(v, _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, Z, Z, Z, Z, Z, Z, Z, Z))
                          : _mm_shuffle_epi8(v, _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, Z, Z, Z, Z));
        } else if constexpr (B == 2) {
            const I high = _mm_srai_epi32(v, 16);
            return _mm_packs_epi32(high, high);
        } else {
            // Three bytes a lane: each 64-bit half closes up to six bytes,
            // then the upper half moves down next to the lower.
            const I x = _mm_srli_epi32(v, 8);
            const I halves = _mm_or_si128(_mm_and_si128(x, _mm_set1_epi64x(0x0000000000FFFFFF)),
                                          _mm_and_si128(_mm_srli_epi64(x, 8), _mm_set1_epi64x(0x0000FFFFFF000000)));
            const I low = _mm_and_si128(halves, _mm_setr_epi32(-1, 0x0000FFFF, 0, 0));
            const I high = _mm_and_si128(_mm_srli_si128(halves, 2), _mm_setr_epi32(0, static_cast<int>(0xFFFF0000u), -1, 0));
            return _mm_or_si128(low, high);
        }
    }

    template <std::size_t Q>
    static __m128i quad(I v) {
        return v;
    }
};

}  // namespace
}  // namespace krasio::stream::simd
