// The stream kernels (stream_kernels.h) written once over an instruction
// set V, which each stream_kernels_<set>.cpp defines and compiles for its own
// target. Only those files include this header, after all their other
// headers: with GCC and Clang the target is switched for the code that
// follows the includes. Every template instantiated here carries V, which is
// local to its file, so no two instruction sets share a compiled function.
//
// V works on vectors of V::kLanes 32-bit lanes made of V::kQuads 128-bit
// quarters; its shuffles stay within a quarter. It provides:
//   I                        its integer vector type
//   kStep                    samples per decoder step (a multiple of kLanes)
//   load(p), store(p, v)     unaligned vector load and store of 32-bit lanes
//   set1(x)                  every lane x
//   slli<k>(v), bswap32(v)   shift of 32-bit lanes; byte reversal in them
//   widen16(p)               kLanes 16-bit samples, each in the upper half
//                            of its lane (the lower half zero)
//   swap_upper16(v)          the two upper bytes of each lane exchanged
//                            (the lower half zero)
//   kInt24                   whether int24_step<Big>(p, dst) exists: the
//                            words of kStep Int24 samples
//   float32_word(bits)       the words of Float32 samples
//   float64_words<Big>(p)    the words of kLanes Float64 samples
//   float64_singles<Big>(p)  the singles of kLanes Float64 samples, rounded
//                            to nearest (not yet kept_single)
//   kept_single(bits)        NaN +0.0, infinities +-1.0, all else as it is
//   to_singles(v)            integer words as singles, word * 2^-31
//   unpack_lo32, unpack_hi32, unpack_lo64, unpack_hi64
//                            interleaves within each quarter
//   zip_lo(a, b), zip_hi(a, b)
//                            the lanes of a and b interleaved across the
//                            whole vector: from the lower or the upper half
//                            of each
//   put_frame<B>(p, v)       (kQuads > 1) the kLanes samples of v narrowed
//                            to B bytes, stored exactly at p
//   narrow<B>(v)             the upper B bytes of each lane, packed at the
//                            start of each quarter (B = 2, 3, 4)
//   quad<Q>(v)               quarter Q as an SSE vector
#pragma once

namespace krasio::stream::simd {
namespace {

// Output stores of one quarter: 4 * B bytes, or for B = 3 16 bytes where
// the 4 bytes beyond belong to a sample that a later store of the same frame
// rewrites (wide).
inline void store16(std::uint8_t* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
inline void store8(std::uint8_t* p, __m128i x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x); }
inline void store12(std::uint8_t* p, __m128i x) {
    store8(p, x);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(x, 8));
    std::memcpy(p + 8, &last, 4);
}

template <std::size_t B>
inline void put_quad(std::uint8_t* p, __m128i x, bool wide) {
    if constexpr (B == 4) {
        store16(p, x);
    } else if constexpr (B == 2) {
        store8(p, x);
    } else if (wide) {
        store16(p, x);
    } else {
        store12(p, x);
    }
}

// ---- decoders: kStep samples at a time ----

// The words of driver type T, or with Single its singles. Int24 has no
// vector form of kLanes samples: its kStep samples are decoded together,
// where V can (kInt24).
template <class V, ASIOSampleTypeCode T, bool Single = false>
struct Format {
    static constexpr bool kBig = byte_order_class(T) == kBigEndianClass;
    static constexpr std::size_t kBytes = bytes_per_sample(T);
    static constexpr bool kSingle = Single;
    static typename V::I vec(const unsigned char* p) {
        if constexpr (Single && !is_float_type(T)) {
            return V::to_singles(Format<V, T>::vec(p));
        } else {
            return value(p);
        }
    }
    static typename V::I value(const unsigned char* p) {
        if constexpr (kBytes == 2) {
            const typename V::I v = V::widen16(p);
            if constexpr (kBig) {
                return V::swap_upper16(v);
            } else {
                return v;
            }
        } else if constexpr (kBytes == 8) {
            if constexpr (Single) {
                return V::kept_single(V::template float64_singles<kBig>(p));
            } else {
                return V::template float64_words<kBig>(p);
            }
        } else {
            typename V::I c = V::load(p);
            if constexpr (kBig) c = V::bswap32(c);
            if constexpr (is_float_type(T)) {
                if constexpr (Single) {
                    return V::kept_single(c);
                } else {
                    return V::float32_word(c);
                }
            } else if constexpr (sample_bits(T) < 32) {
                return V::template slli<32 - sample_bits(T)>(c);
            } else {
                return c;
            }
        }
    }
};

// n is a multiple of V::kStep.
template <class V, class F>
void decode(const unsigned char* src, std::size_t n, std::uint32_t* dst) {
    for (std::size_t i = 0; i < n; i += V::kStep) {
        if constexpr (F::kBytes == 3) {
            V::template int24_step<F::kBig>(src + i * 3, dst + i);
            if constexpr (F::kSingle) {
                for (std::size_t j = 0; j < V::kStep; j += V::kLanes) {
                    const unsigned char* words = reinterpret_cast<const unsigned char*>(dst + i + j);
                    V::store(dst + i + j, V::to_singles(V::load(words)));
                }
            }
        } else {
            for (std::size_t j = 0; j < V::kStep; j += V::kLanes) V::store(dst + i + j, F::vec(src + (i + j) * F::kBytes));
        }
    }
}

// ---- writers ----

// Stores the quarters of the four vectors o[0..3] (quarter Q of o[k] is the
// frame 4Q + k of the block) at out + frame * frameBytes, frames in order.
template <class V, std::size_t B, std::size_t... Q>
inline void put_frames(std::uint8_t* out, std::size_t frameBytes, const typename V::I (&o)[4], bool wide,
                       std::index_sequence<Q...>) {
    (..., (put_quad<B>(out + (4 * Q + 0) * frameBytes, V::template quad<Q>(o[0]), wide),
           put_quad<B>(out + (4 * Q + 1) * frameBytes, V::template quad<Q>(o[1]), wide),
           put_quad<B>(out + (4 * Q + 2) * frameBytes, V::template quad<Q>(o[2]), wide),
           put_quad<B>(out + (4 * Q + 3) * frameBytes, V::template quad<Q>(o[3]), wide)));
}

// Four channels (rows a, b, c, d) of kLanes frames from frame f: transposed
// by quarters into frames of four samples.
template <class V, std::size_t B>
inline void put_group(const unsigned char* a, const unsigned char* b, const unsigned char* c, const unsigned char* d,
                      std::size_t f, std::uint8_t* out, std::size_t frameBytes, bool wide) {
    using I = typename V::I;
    const I r0 = V::load(a + 4 * f);
    const I r1 = V::load(b + 4 * f);
    const I r2 = V::load(c + 4 * f);
    const I r3 = V::load(d + 4 * f);
    const I t0 = V::unpack_lo32(r0, r1), t1 = V::unpack_hi32(r0, r1);
    const I t2 = V::unpack_lo32(r2, r3), t3 = V::unpack_hi32(r2, r3);
    const I o[4] = {V::template narrow<B>(V::unpack_lo64(t0, t2)), V::template narrow<B>(V::unpack_hi64(t0, t2)),
                    V::template narrow<B>(V::unpack_lo64(t1, t3)), V::template narrow<B>(V::unpack_hi64(t1, t3))};
    put_frames<V, B>(out, frameBytes, o, wide, std::make_index_sequence<V::kQuads>{});
}

template <std::size_t B>
inline void put_tail(const unsigned char* const* rows, std::size_t channels, std::size_t from, std::size_t n,
                     std::uint8_t* out) {
    for (std::size_t k = from; k < n; ++k) {
        std::uint8_t* frame = out + k * channels * B;
        for (std::size_t c = 0; c < channels; ++c) put_sample<B>(frame + c * B, load32(rows[c] + 4 * k));
    }
}

// G channels (G = 1, 2, 4 or 8, at most kLanes) of kLanes frames from frame
// f, where the frame has exactly those G channels: interleaved in registers
// into G vectors of kLanes / G whole frames each, stored one after the other.
// Each stage interleaves channel k with channel k + G / 2 lane by lane; after
// log2(G) stages vector k holds frames k * kLanes / G onward in channel order.
template <class V, std::size_t B, std::size_t G>
inline void put_interleaved(const unsigned char* const* rows, std::size_t f, std::uint8_t* out) {
    using I = typename V::I;
    I r[G];
    for (std::size_t k = 0; k < G; ++k) r[k] = V::load(rows[k] + 4 * f);
    for (std::size_t width = 1; width < G; width *= 2) {
        I t[G];
        for (std::size_t k = 0; k < G / 2; ++k) {
            t[2 * k] = V::zip_lo(r[k], r[k + G / 2]);
            t[2 * k + 1] = V::zip_hi(r[k], r[k + G / 2]);
        }
        for (std::size_t k = 0; k < G; ++k) r[k] = t[k];
    }
    for (std::size_t k = 0; k < G; ++k) {
        if constexpr (V::kQuads == 1) {
            put_quad<B>(out + k * V::kLanes * B, V::template narrow<B>(r[k]), false);
        } else {
            V::template put_frame<B>(out + k * V::kLanes * B, r[k]);
        }
    }
}

template <class V, std::size_t B, std::size_t G>
inline std::size_t write_interleaved(const unsigned char* const* rows, std::size_t n, std::uint8_t* out) {
    std::size_t f = 0;
    for (; f + V::kLanes <= n; f += V::kLanes) put_interleaved<V, B, G>(rows, f, out + f * G * B);
    return f;
}

template <class V, std::size_t B>
void write_frames(const unsigned char* const* rows, std::size_t channels, std::size_t n, std::uint8_t* out) {
    constexpr std::size_t W = V::kLanes;
    const std::size_t frameBytes = channels * B;
    std::size_t f = 0;
    if (channels == 1) {
        f = write_interleaved<V, B, 1>(rows, n, out);
    } else if (channels == 2) {
        f = write_interleaved<V, B, 2>(rows, n, out);
    } else if (channels == 4) {
        f = write_interleaved<V, B, 4>(rows, n, out);
    } else if (channels == 8 && W >= 8) {
        f = write_interleaved<V, B, (W >= 8 ? 8 : 4)>(rows, n, out);
    } else if (channels == 3) {
        // Each frame is stored as four samples, the fourth (the third again)
        // where the next frame begins, which the next store rewrites; the
        // last frame is left to the tail, so nothing lands beyond the block.
        for (; f + W < n; f += W) put_group<V, B>(rows[0], rows[1], rows[2], rows[2], f, out + f * frameBytes, frameBytes, false);
    } else {
        // Where V can, whole groups of kLanes channels first: kLanes frames
        // of them transposed into kLanes vectors, one frame each, stored
        // exactly. Then groups of four channels; where the rest is no
        // multiple of four, the last group ends with the last channel and
        // overlaps the one before (whose samples it rewrites with the same
        // bytes). A wide store's extra bytes fall within the frame, on
        // samples of a later group.
        constexpr bool squares = requires(typename V::I (&r)[W]) { V::transpose(r); };
        const std::size_t whole = squares ? channels / W * W : 0;
        for (; f + W <= n; f += W) {
            std::uint8_t* frames = out + f * frameBytes;
            if constexpr (squares) {
                for (std::size_t g = 0; g < whole; g += W) {
                    typename V::I r[W];
                    for (std::size_t k = 0; k < W; ++k) r[k] = V::load(rows[g + k] + 4 * f);
                    V::transpose(r);
                    for (std::size_t k = 0; k < W; ++k) V::template put_frame<B>(frames + k * frameBytes + g * B, r[k]);
                }
            }
            for (std::size_t s = whole; s < channels; s += 4) {
                const std::size_t g = s + 4 <= channels ? s : channels - 4;
                const unsigned char* const* r = rows + g;
                const bool wide = g * B + 16 <= frameBytes;
                put_group<V, B>(r[0], r[1], r[2], r[3], f, frames + g * B, frameBytes, wide);
            }
        }
    }
    put_tail<B>(rows, channels, f, n, out);
}

// ---- the table ----

// Whether the set has a decoder or writer of its own (V::keeps, where V
// defines it) or leaves it to the SSE2 kernels.
template <class V>
constexpr bool keeps(ASIOSampleTypeCode t, bool single) {
    if constexpr (requires { V::keeps(t, single); }) {
        return V::keeps(t, single);
    } else {
        return true;
    }
}
template <class V>
constexpr bool keeps_writer(std::size_t bytes) {
    if constexpr (requires { V::keeps_writer(bytes); }) {
        return V::keeps_writer(bytes);
    } else {
        return true;
    }
}

template <class V, int Index>
constexpr ChannelDecoder word_decoder() {
    constexpr ASIOSampleTypeCode T = kKernelTypes[Index];
    if constexpr ((bytes_per_sample(T) == 3 && !V::kInt24) || !keeps<V>(T, false)) {
        return nullptr;  // this set leaves the type to others
    } else {
        return &decode<V, Format<V, T>>;
    }
}

template <class V, int Index>
constexpr ChannelDecoder single_decoder() {
    constexpr ASIOSampleTypeCode T = kKernelTypes[Index];
    if constexpr ((bytes_per_sample(T) == 3 && !V::kInt24) || !keeps<V>(T, true)) {
        return nullptr;
    } else {
        return &decode<V, Format<V, T, true>>;
    }
}

template <class V, int... Index>
constexpr StreamKernels make_table(std::integer_sequence<int, Index...>) {
    StreamKernels table{};
    table.step = V::kStep;
    ((table.word[Index] = word_decoder<V, Index>()), ...);
    ((table.single[Index] = single_decoder<V, Index>()), ...);
    if constexpr (keeps_writer<V>(2)) table.write[0] = &write_frames<V, 2>;
    if constexpr (keeps_writer<V>(3)) table.write[1] = &write_frames<V, 3>;
    if constexpr (keeps_writer<V>(4)) table.write[2] = &write_frames<V, 4>;
    return table;
}

template <class V>
constexpr StreamKernels make_table() {
    return make_table<V>(std::make_integer_sequence<int, kKernelFormats>{});
}

}  // namespace
}  // namespace krasio::stream::simd
