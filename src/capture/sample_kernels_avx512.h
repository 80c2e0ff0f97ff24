// The 512-bit instruction set of the fused kernels (sample_kernels_simd.h),
// in two forms: AVX-512 F, BW, DQ and VL, and the same with VBMI, whose byte
// permutes gather the PCM bytes in one instruction where the plain form
// permutes words (and, for Int24, shifts and merges the bytes of the pairs
// that straddle two words). Included by sample_kernels_avx512.cpp and
// sample_kernels_avx512vbmi.cpp only, each compiling one form for its
// target. The arithmetic is that of the SSE4.1 kernels
// (sample_kernels_sse.h), whose comments explain it; here the permutes cross
// the whole register, so no vector is ever out of memory order.
#pragma once

namespace krasio::kernels {
namespace {

using WordIndex = std::array<std::uint16_t, 32>;
using ByteIndex = std::array<std::uint8_t, 64>;

// Word indices for vpermt2w: 0-31 pick from the first register, 32-63 from
// the second.
constexpr WordIndex odd_words() {
    WordIndex w{};
    for (int i = 0; i < 32; ++i) w[i] = static_cast<std::uint16_t>(2 * i + 1);
    return w;
}

constexpr WordIndex interleave(int firstFrame) {
    WordIndex w{};
    for (int i = 0; i < 32; ++i) w[i] = static_cast<std::uint16_t>(firstFrame + i / 2 + (i % 2 ? 32 : 0));
    return w;
}

// Int24 words: sample k's two bytes start at byte 3k + first. Where that
// offset is even they are one word (A); where it is odd they are the high
// byte of word A and the low byte of the next word B. The 96 bytes of 32
// samples are read as bytes 0-63 (words 0-31) and 64-95 (words 32-47, the
// second register's first 16: the same indices).

constexpr WordIndex int24_words(int first, bool next) {
    WordIndex w{};
    for (int k = 0; k < 32; ++k) {
        const int offset = 3 * k + first;
        w[k] = static_cast<std::uint16_t>(offset / 2 + (next && offset % 2 ? 1 : 0));
    }
    return w;
}

// The same selections as byte indices for vpermt2b (0-63 from the first
// register, 64-127 from the second).
constexpr ByteIndex bytes_of(const WordIndex& w) {
    ByteIndex b{};
    for (int i = 0; i < 32; ++i) {
        b[2 * i] = static_cast<std::uint8_t>(2 * w[i]);
        b[2 * i + 1] = static_cast<std::uint8_t>(2 * w[i] + 1);
    }
    return b;
}

// Int24 bytes: sample k's PCM bytes are bytes 3k + 1 (low) and 3k + 2
// (Int24LSB) or 3k + 1 and 3k (Int24MSB) of the 96, read as bytes 0-63 and
// 64-95 (the second register's first 32 bytes: the same indices).
constexpr ByteIndex int24_bytes(bool big) {
    ByteIndex b{};
    for (int k = 0; k < 32; ++k) {
        b[2 * k] = static_cast<std::uint8_t>(3 * k + 1);
        b[2 * k + 1] = static_cast<std::uint8_t>(big ? 3 * k : 3 * k + 2);
    }
    return b;
}

// Int16 bytes: sample k's PCM bytes are bytes 2k and 2k + 1, reversed for
// Int16MSB.
constexpr ByteIndex int16_bytes(bool big) {
    ByteIndex b{};
    for (int k = 0; k < 32; ++k) {
        b[2 * k] = static_cast<std::uint8_t>(2 * k + (big ? 1 : 0));
        b[2 * k + 1] = static_cast<std::uint8_t>(2 * k + (big ? 0 : 1));
    }
    return b;
}

// For stereo: a mono selection's samples in the order that lets in-lane
// word unpacks of two such vectors give frames in memory order (lane j,
// words 0-3: samples 4j to 4j + 3; words 4-7: samples 16 + 4j to 16 + 4j +
// 3).
constexpr ByteIndex stereo_order(const ByteIndex& mono) {
    ByteIndex b{};
    for (int p = 0; p < 32; ++p) {
        const int lane = p / 8, m = p % 8;
        const int k = m < 4 ? 4 * lane + m : 16 + 4 * lane + m - 4;
        b[2 * p] = mono[2 * k];
        b[2 * p + 1] = mono[2 * k + 1];
    }
    return b;
}

alignas(64) constexpr WordIndex kOddWords = odd_words();
// Words of two octets of Float64 samples as 64-bit integers (each sample's
// PCM is word 1 of its integer): the sixteen samples in order, or eight
// stereo frames, a left and a right sample each. The second half is unused.
constexpr WordIndex octet_samples() {
    WordIndex w{};
    for (int k = 0; k < 16; ++k) w[k] = static_cast<std::uint16_t>(4 * k + 1);
    return w;
}
constexpr WordIndex octet_frames() {
    WordIndex w{};
    for (int k = 0; k < 16; ++k) w[k] = static_cast<std::uint16_t>(4 * (k / 2) + 1 + (k % 2 ? 32 : 0));
    return w;
}
alignas(64) constexpr WordIndex kOctetSamples = octet_samples();
alignas(64) constexpr WordIndex kOctetFrames = octet_frames();
alignas(64) constexpr WordIndex kFramesLow = interleave(0);
alignas(64) constexpr WordIndex kFramesHigh = interleave(16);
alignas(64) constexpr WordIndex kInt24LsbA = int24_words(1, false);
alignas(64) constexpr WordIndex kInt24LsbB = int24_words(1, true);
alignas(64) constexpr WordIndex kInt24MsbA = int24_words(0, false);
alignas(64) constexpr WordIndex kInt24MsbB = int24_words(0, true);
alignas(64) constexpr ByteIndex kOddWordBytes = bytes_of(kOddWords);
alignas(64) constexpr ByteIndex kFramesLowBytes = bytes_of(kFramesLow);
alignas(64) constexpr ByteIndex kFramesHighBytes = bytes_of(kFramesHigh);
alignas(64) constexpr ByteIndex kInt24LsbBytes = int24_bytes(false);
alignas(64) constexpr ByteIndex kInt24MsbBytes = int24_bytes(true);
alignas(64) constexpr ByteIndex kInt24LsbStereoBytes = stereo_order(int24_bytes(false));
alignas(64) constexpr ByteIndex kInt24MsbStereoBytes = stereo_order(int24_bytes(true));
alignas(64) constexpr ByteIndex kInt16LsbStereoBytes = stereo_order(int16_bytes(false));
alignas(64) constexpr ByteIndex kInt16MsbStereoBytes = stereo_order(int16_bytes(true));

template <bool kVbmi>
struct Avx512 {
    using I = __m512i;
    static constexpr std::size_t kBlock = 32;
    static constexpr bool kPairSteps = true;

    static I load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    static I index(const WordIndex& w) { return _mm512_load_si512(w.data()); }
    static I index(const ByteIndex& b) { return _mm512_load_si512(b.data()); }
    // Two registers permuted by words, or by bytes with VBMI.
    static I permute(I a, const WordIndex& words, const ByteIndex& bytes, I b) {
        if constexpr (kVbmi) {
            return _mm512_permutex2var_epi8(a, index(bytes), b);
        } else {
            return _mm512_permutex2var_epi16(a, index(words), b);
        }
    }
    static void store(unsigned char* p, I v) { _mm512_storeu_si512(p, v); }
    static void store_pair(unsigned char* p, I l, I r) {
        store(p, permute(l, kFramesLow, kFramesLowBytes, r));
        store(p + 64, permute(l, kFramesHigh, kFramesHighBytes, r));
    }

    static I lanes(__m128i pattern) { return _mm512_broadcast_i32x4(pattern); }
    static I swap16(I v) {
        return _mm512_shuffle_epi8(v, lanes(_mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)));
    }
    static I bswap32(I v) { return shuffle32<3, 2, 1, 0>(v); }
    static I bswap64(I v) {
        return _mm512_shuffle_epi8(v, lanes(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8)));
    }
    template <int k>
    static I slli(I v) {
        return _mm512_slli_epi32(v, k);
    }
    template <int k>
    static I srli(I v) {
        return _mm512_srli_epi32(v, k);
    }

    static constexpr bool kByteShuffle = true;
    template <int B0, int B1, int B2, int B3>
    static I shuffle32(I v) {
        return _mm512_shuffle_epi8(v, lanes(shuffle_pattern<B0, B1, B2, B3>()));
    }

    // With VBMI, bytes low and high of every container of a, then b.
    static constexpr bool kByteGather = kVbmi;
    template <int Low, int High>
    static constexpr ByteIndex gather_index() {
        ByteIndex w{};
        for (int k = 0; k < 32; ++k) {
            w[2 * k] = static_cast<std::uint8_t>(4 * k + Low);
            w[2 * k + 1] = static_cast<std::uint8_t>(4 * k + High);
        }
        return w;
    }
    template <int Low, int High>
    static I gather_pairs(I a, I b) {
        alignas(64) static constexpr ByteIndex kIndex = gather_index<Low, High>();
        return _mm512_permutex2var_epi8(a, index(kIndex), b);
    }

    // With VBMI, a stereo pair is one byte permute too: frame k takes bytes
    // low and high of lane k of l, then of lane k of r.
    static constexpr bool kFrameGather = kVbmi;
    template <int Low, int High>
    static constexpr ByteIndex frame_index() {
        ByteIndex w{};
        for (int k = 0; k < 16; ++k) {
            w[4 * k] = static_cast<std::uint8_t>(4 * k + Low);
            w[4 * k + 1] = static_cast<std::uint8_t>(4 * k + High);
            w[4 * k + 2] = static_cast<std::uint8_t>(64 + 4 * k + Low);
            w[4 * k + 3] = static_cast<std::uint8_t>(64 + 4 * k + High);
        }
        return w;
    }
    template <int Low, int High>
    static I gather_frames(I l, I r) {
        alignas(64) static constexpr ByteIndex kIndex = frame_index<Low, High>();
        return _mm512_permutex2var_epi8(l, index(kIndex), r);
    }

    static I pack_high(I a, I b) { return permute(a, kOddWords, kOddWordBytes, b); }
    static I blend_words(I lo, I hi) { return _mm512_mask_blend_epi16(0xAAAAAAAAu, lo, hi); }

    // Sixteen Float32 samples as words, in five operations where the
    // 128-bit sets' form takes eight, none overwriting a value a later one
    // still reads (so no register copies). The word is 1 - ceil(|a|) for a
    // sample below zero and ceil(a) - 1 above it (a = x * 2^31, exact); the
    // kernels keep only its upper half, so it may differ from the exact word
    // wherever that half stays the same. vfixupimm turns NaN into +0
    // (response 8; every other class keeps the sample, response 0) and an
    // integer minimum keeps the sample at most 1 (below), giving m; then one
    // multiply-subtract rounded down gives m * 2^31 - o, and its conversion
    // rounded down the word, where o is:
    //   m itself above zero: m * 2^31 - m = a (1 - 2^-31) lies less than
    //       a's spacing below a, so it rounds down to the float just below
    //       a, whose floor is ceil(a) - 1 where a <= 2^24; above 2^24 that
    //       float is a - L (L = 2 to 128, the spacing there), in the same
    //       upper half as a - 1, since no multiple of 2^16 lies in
    //       (a - L, a - 1]. For +0 it gives 0.
    //   -1 in [-1, -0]: a + 1, whose floor is 1 - ceil(|a|); rounded down
    //       it keeps that floor up to |a| = 2^24 (it is exact from |a| = 1,
    //       and in [0, 1) below); beyond, it rounds down to a, in the same
    //       upper half as a + 1, which is odd.
    //   m itself below -1: m * (2^31 - 1) rounds down to -2^31 or beyond,
    //       and -Inf gives NaN; either way the conversion yields the most
    //       negative word.
    // The clamp and the choice of o work on the bits as signed integers,
    // whose order keeps the floats at or above zero in the order of their
    // values and puts every float below zero under them, those of magnitude
    // at most 1 at or under -1.0: the minimum with 1.0's bits keeps
    // a <= 2^31 (whose word above zero is 2^31 - 128, upper half 32767) and
    // leaves the samples below zero alone; the maximum with -1.0's bits then
    // gives -1 for [-1, -0] and leaves the rest.
    static constexpr int kNanToZeroWord = 0x00000088;
    template <bool Big>
    static I float32_word(const unsigned char* p) {
        I bits = load(p);
        if constexpr (Big) bits = bswap32(bits);
        const __m512 x = _mm512_castsi512_ps(bits);
        const I clean = _mm512_castps_si512(_mm512_fixupimm_ps(x, x, _mm512_set1_epi32(kNanToZeroWord), 0));
        const I m = _mm512_min_epi32(clean, _mm512_set1_epi32(0x3F800000));
        const I o = _mm512_max_epi32(m, _mm512_set1_epi32(static_cast<int>(0xBF800000u)));
        const __m512 sum = _mm512_fmsub_round_ps(_mm512_castsi512_ps(m), _mm512_set1_ps(2147483648.0f),
                                                 _mm512_castsi512_ps(o), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        return _mm512_cvt_roundps_epi32(sum, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }

    // Eight Float64 samples as 64-bit integers whose bits 16-31 are the
    // upper half of each word. NaN becomes +0 first, by the fix-up table of
    // vfixupimm (response 8, +0, for quiet and signalling NaN; 1, the sample
    // itself, for every other class): one instruction where a compare into
    // a mask register and a masked conversion measured about a fifth slower
    // on AMD Zen 5. vrangepd then keeps the sample within [-1, 1] (the
    // operand of smaller magnitude, with the sample's sign; no NaN is left
    // for its own rules). In that range the word trunc(d * 2147483647.49999)
    // fits in 32 bits, and the 64-bit conversion, which needs no narrowing
    // shuffle, gives it exactly; beyond it the rule saturates, and +-1 gives
    // +-(2^31 - 1), whose upper half is the same 32767 or -32768.
    static constexpr long long kNanToZero = 0x11111188;
    static constexpr int kSmallerMagnitude = 0x02;
    template <bool Big>
    static I float64_octet(const unsigned char* p) {
        I bits = load(p);
        if constexpr (Big) bits = bswap64(bits);
        __m512d d = _mm512_castsi512_pd(bits);
        d = _mm512_fixupimm_pd(d, d, _mm512_set1_epi64(kNanToZero), 0);
        d = _mm512_range_pd(d, _mm512_set1_pd(1.0), kSmallerMagnitude);
        return _mm512_cvttpd_epi64(_mm512_mul_pd(d, _mm512_set1_pd(2147483647.49999)));
    }
    // Float64 PCM from two octets with one word permute, which picks the
    // upper halves of the words out of the 64-bit integers: sixteen mono
    // samples, or eight stereo frames from a left and a right octet.
    static constexpr bool kFloat64Octets = true;
    template <bool Big>
    static void float64_pcm(unsigned char* out, const unsigned char* p) {
        const I pick = index(kOctetSamples);
        for (int h = 0; h < 2; ++h) {
            const I pcm = _mm512_permutex2var_epi16(float64_octet<Big>(p + 128 * h), pick,
                                                    float64_octet<Big>(p + 128 * h + 64));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * h), _mm512_castsi512_si256(pcm));
        }
    }
    template <bool Big>
    static void float64_frames(unsigned char* out, const unsigned char* l, const unsigned char* r) {
        const I pick = index(kOctetFrames);
        for (int q = 0; q < 4; ++q) {
            const I frames =
                _mm512_permutex2var_epi16(float64_octet<Big>(l + 64 * q), pick, float64_octet<Big>(r + 64 * q));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * q), _mm512_castsi512_si256(frames));
        }
    }

    // Thirty-two Int24 samples (96 bytes): with VBMI the two bytes of each
    // sample picked directly; otherwise the word at each sample's pair of
    // bytes, and where that pair straddles two words, the high byte of the
    // first and the low byte of the second. Int24LSB's pair (bytes 1 and 2)
    // is the PCM sample, Int24MSB's (bytes 0 and 1) has its bytes reversed.
    template <bool Big>
    static I int24_pcm(const unsigned char* p) {
        // Bytes 64-95 as the low half of the second register: a 32-byte load,
        // which the 96-byte stride keeps within one cache line where a
        // 64-byte load would straddle two.
        const I lo = load(p);
        const I rest = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
        if constexpr (kVbmi) return _mm512_permutex2var_epi8(lo, index(Big ? kInt24MsbBytes : kInt24LsbBytes), rest);
        const I a = _mm512_permutex2var_epi16(lo, index(Big ? kInt24MsbA : kInt24LsbA), rest);
        const I b = _mm512_permutex2var_epi16(lo, index(Big ? kInt24MsbB : kInt24LsbB), rest);
        // Straddling pairs: the even samples of Int24LSB, the odd ones of
        // Int24MSB.
        const __mmask32 straddles = Big ? 0xAAAAAAAAu : 0x55555555u;
        const I pairs = _mm512_or_si512(_mm512_mask_srli_epi16(a, straddles, a, 8),
                                        _mm512_maskz_slli_epi16(straddles, b, 8));
        if constexpr (Big) {
            return swap16(pairs);
        } else {
            return pairs;
        }
    }

    // With VBMI, thirty-two Int24 stereo frames: each channel's PCM gathered
    // in the order whose in-lane word unpacks are the frames, where PCM in
    // memory order would need two more permutes across the register.
    static constexpr bool kInt24Frames = kVbmi;
    template <bool Big>
    static I int24_stereo_pcm(const unsigned char* p) {
        const I lo = load(p);
        const I rest = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
        return _mm512_permutex2var_epi8(lo, index(Big ? kInt24MsbStereoBytes : kInt24LsbStereoBytes), rest);
    }
    template <bool Big>
    static void int24_frames(unsigned char* out, const unsigned char* l, const unsigned char* r) {
        const I left = int24_stereo_pcm<Big>(l);
        const I right = int24_stereo_pcm<Big>(r);
        store(out, _mm512_unpacklo_epi16(left, right));
        store(out + 64, _mm512_unpackhi_epi16(left, right));
    }

    // Thirty-two Int16 stereo frames. With VBMI each channel's samples are
    // put by a one-register byte permute (which also reverses Int16MSB's
    // bytes) into the order whose in-lane word unpacks are the frames: on
    // AMD Zen 5 at 1024 frames, 19 ns where the widening below took 22 and
    // two two-register byte permutes that interleave at once 26-27. Without
    // VBMI, Int16LSB's word pairs are the two channels' words widened to 32
    // bits and merged, which keeps the permutes out of the step, and
    // Int16MSB keeps the swaps and word permutes.
    static constexpr bool kInt16Frames = true;
    template <bool Big>
    static void int16_frames(unsigned char* out, const unsigned char* l, const unsigned char* r) {
        if constexpr (kVbmi) {
            const I order = index(Big ? kInt16MsbStereoBytes : kInt16LsbStereoBytes);
            const I left = _mm512_permutexvar_epi8(order, load(l));
            const I right = _mm512_permutexvar_epi8(order, load(r));
            store(out, _mm512_unpacklo_epi16(left, right));
            store(out + 64, _mm512_unpackhi_epi16(left, right));
        } else if constexpr (Big) {
            store_pair(out, swap16(load(l)), swap16(load(r)));
        } else {
            for (int h = 0; h < 2; ++h) {
                const I left = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + 32 * h)));
                const I right =
                    _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 32 * h)));
                store(out + 64 * h, _mm512_or_si512(left, _mm512_slli_epi32(right, 16)));
            }
        }
    }
};

}  // namespace
}  // namespace krasio::kernels
