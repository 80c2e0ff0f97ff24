// The fused kernels written once over an instruction set V, which each
// sample_kernels_<set>.cpp defines and compiles for its own target. Only
// those files include this header, after all their other headers: with GCC
// and Clang the target is switched for the code that follows the includes.
//
// Formats come in two kinds. PCM formats (the 16- and 24-bit integers)
// decode V::kBlock samples straight into one vector of 16-bit samples. Word
// formats (the 4- and 8-byte types) decode V::kBlock / 2 samples into 32-bit
// words that carry the 16-bit sample in their upper half (high) or in their
// lower half (low); the other half holds anything. Mono packs the upper
// halves of two word vectors; a stereo pair takes the lower half of each
// left word and the upper half of each right word with one word blend.
//
// V provides, for blocks of V::kBlock samples (one vector of 16-bit PCM):
//   I                       its integer vector type
//   load(p), store(p, v)    unaligned vector load and store
//   store_pair(p, l, r)     2 * kBlock stereo frames from two PCM vectors
//   swap16(v), bswap32(v)   byte reversal within 16- and 32-bit lanes
//   slli<k>(v), srli<k>(v)  shifts of 32-bit lanes
//   kByteShuffle            whether shuffle32<b0, b1, b2, b3>(v) exists:
//                           bytes b0-b3 of every 32-bit lane (-1: zero)
//   kByteGather             whether gather_pairs<low, high>(a, b) exists:
//                           bytes low and high of every 32-bit lane of a,
//                           then b, as one PCM vector
//   kFrameGather            whether gather_frames<low, high>(l, r) exists:
//                           bytes low and high of each 32-bit lane of l and
//                           of r, as kBlock / 2 stereo frames
//   pack_high(a, b)         the upper halves of the words of a, then b, as
//                           one PCM vector
//   blend_words(lo, hi)     the lower half of each word of lo, the upper
//                           half of each word of hi: two stereo frames
//   float32_word<Big>(p)    kBlock / 2 Float32 samples as words (high)
//   float64_word<Big>(p)    kBlock / 2 Float64 samples as words (high),
//                           where kFloat64Octets is not set
//   int24_pcm<Big>(p)       kBlock Int24 samples as one PCM vector
//   kPairSteps              whether the kernels take two blocks a step and
//                           end on a block that overlaps the one before
//   kInt24Frames            whether int24_frames<Big>(out, l, r) exists:
//                           kBlock Int24 stereo frames stored at out
//   kFloat64Octets          whether float64_pcm<Big>(out, p) and
//                           float64_frames<Big>(out, l, r) exist: kBlock
//                           Float64 mono samples or stereo frames as PCM
//                           stored at out
// PCM vectors are in memory order. Every template instantiated here carries
// V, which is local to its file, so no two instruction sets share a
// compiled function.
#pragma once

namespace krasio::kernels::simd {

// Int16: the sample is the PCM sample, its bytes reversed for Int16MSB.
template <class V, bool Big>
struct Int16 {
    static constexpr std::size_t kBytes = 2;
    static constexpr bool kBig = Big;
    static typename V::I pcm(const unsigned char* p) {
        const typename V::I v = V::load(p);
        if constexpr (Big) {
            return V::swap16(v);
        } else {
            return v;
        }
    }
};

// Int24: the upper two bytes of the three.
template <class V, bool Big>
struct Int24 {
    static constexpr std::size_t kBytes = 3;
    static constexpr bool kBig = Big;
    static typename V::I pcm(const unsigned char* p) { return V::template int24_pcm<Big>(p); }
};

// A sample in the low Bits bits of a 32-bit container (Bits 32: Int32LSB and
// Int32MSB): its 16 most significant bits, sign included, rounded toward
// minus infinity; the bits above the sample are ignored.
template <class V, unsigned Bits, bool Big>
struct Int32Container {
    static constexpr std::size_t kBytes = 4;
    // Where the PCM sample's high and low byte lie in a big-endian
    // container, for the byte-aligned sample sizes: one shuffle each.
    static constexpr int kHi = 4 - static_cast<int>(Bits) / 8;
    static constexpr int kLo = kHi + 1;
    static constexpr bool kShuffle = Big && V::kByteShuffle && Bits % 8 == 0;
    // Mono of the byte-aligned sizes: the two bytes gathered straight from
    // the containers where the set can.
    static constexpr bool kGather = V::kByteGather && Bits % 8 == 0;
    static constexpr int kGatherLo = Big ? kLo : static_cast<int>(Bits) / 8 - 2;
    static constexpr int kGatherHi = Big ? kHi : static_cast<int>(Bits) / 8 - 1;

    static typename V::I high(const unsigned char* p) {
        typename V::I c = V::load(p);
        if constexpr (kShuffle) {
            return V::template shuffle32<-1, -1, kLo, kHi>(c);
        } else {
            if constexpr (Big) c = V::bswap32(c);
            if constexpr (Bits < 32) c = V::template slli<32 - Bits>(c);
            return c;
        }
    }
    static typename V::I low(const unsigned char* p) {
        typename V::I c = V::load(p);
        if constexpr (kShuffle) {
            return V::template shuffle32<kLo, kHi, -1, -1>(c);
        } else {
            if constexpr (Big) c = V::bswap32(c);
            if constexpr (Bits > 16) c = V::template srli<Bits - 16>(c);
            return c;
        }
    }
};

template <class V, bool Big>
struct Float32 {
    static constexpr std::size_t kBytes = 4;
    static constexpr bool kFloat = true;
    static typename V::I high(const unsigned char* p) { return V::template float32_word<Big>(p); }
    static typename V::I low(const unsigned char* p) { return V::template srli<16>(high(p)); }
};

template <class V, bool Big>
struct Float64 {
    static constexpr std::size_t kBytes = 8;
    static constexpr bool kBig = Big;
    static constexpr bool kFloat = true;
    static typename V::I high(const unsigned char* p) { return V::template float64_word<Big>(p); }
    static typename V::I low(const unsigned char* p) { return V::template srli<16>(high(p)); }
};

// The formats in the order of kernel_format_index.
template <class V, int Index>
struct FormatAt;
template <class V> struct FormatAt<V, 0> { using T = Int16<V, false>; };
template <class V> struct FormatAt<V, 1> { using T = Int16<V, true>; };
template <class V> struct FormatAt<V, 2> { using T = Int24<V, false>; };
template <class V> struct FormatAt<V, 3> { using T = Int24<V, true>; };
template <class V> struct FormatAt<V, 4> { using T = Int32Container<V, 32, false>; };
template <class V> struct FormatAt<V, 5> { using T = Int32Container<V, 32, true>; };
template <class V> struct FormatAt<V, 6> { using T = Float32<V, false>; };
template <class V> struct FormatAt<V, 7> { using T = Float32<V, true>; };
template <class V> struct FormatAt<V, 8> { using T = Float64<V, false>; };
template <class V> struct FormatAt<V, 9> { using T = Float64<V, true>; };
template <class V> struct FormatAt<V, 10> { using T = Int32Container<V, 16, false>; };
template <class V> struct FormatAt<V, 11> { using T = Int32Container<V, 18, false>; };
template <class V> struct FormatAt<V, 12> { using T = Int32Container<V, 20, false>; };
template <class V> struct FormatAt<V, 13> { using T = Int32Container<V, 24, false>; };
template <class V> struct FormatAt<V, 14> { using T = Int32Container<V, 16, true>; };
template <class V> struct FormatAt<V, 15> { using T = Int32Container<V, 18, true>; };
template <class V> struct FormatAt<V, 16> { using T = Int32Container<V, 20, true>; };
template <class V> struct FormatAt<V, 17> { using T = Int32Container<V, 24, true>; };

template <class F>
concept WordFormat = requires(const unsigned char* p) { F::high(p); };

template <class F>
concept GatherFormat = requires { requires F::kGather; };

template <class F>
concept FloatFormat = requires { requires F::kFloat; };

// Sets that make the stereo frames of the 16- or 24-bit types straight from
// the two channels' bytes (int16_frames, int24_frames).
template <class V, class F>
concept Int16Frames = F::kBytes == 2 && requires { requires V::kInt16Frames; };
template <class V, class F>
concept Int24Frames = F::kBytes == 3 && requires { requires V::kInt24Frames; };
template <class V, class F>
concept Float64Octets = F::kBytes == 8 && requires { requires V::kFloat64Octets; };

// One block of kBlock mono samples as PCM.
template <class V, class F>
inline typename V::I pcm_block(const unsigned char* p) {
    if constexpr (GatherFormat<F>) {
        return V::template gather_pairs<F::kGatherLo, F::kGatherHi>(V::load(p),
                                                                    V::load(p + V::kBlock / 2 * F::kBytes));
    } else if constexpr (WordFormat<F>) {
        return V::pack_high(F::high(p), F::high(p + V::kBlock / 2 * F::kBytes));
    } else {
        return F::pcm(p);
    }
}

// One block of kBlock mono samples stored as PCM at out.
template <class V, class F>
inline void mono_block(unsigned char* out, const unsigned char* p) {
    if constexpr (Float64Octets<V, F>) {
        V::template float64_pcm<F::kBig>(out, p);
    } else {
        V::store(out, pcm_block<V, F>(p));
    }
}

// One block of kBlock stereo frames (4 * kBlock bytes).
template <class V, class F>
inline void pair_block(unsigned char* out, const unsigned char* l, const unsigned char* r) {
    constexpr std::size_t half = V::kBlock / 2 * F::kBytes;
    if constexpr (Float64Octets<V, F>) {
        V::template float64_frames<F::kBig>(out, l, r);
    } else if constexpr (V::kFrameGather && FloatFormat<F>) {
        // One permute instead of a shift and a blend (measured faster for
        // the floats only: for the integer containers the blend wins).
        V::store(out, V::template gather_frames<2, 3>(F::high(l), F::high(r)));
        V::store(out + 2 * V::kBlock, V::template gather_frames<2, 3>(F::high(l + half), F::high(r + half)));
    } else if constexpr (Int16Frames<V, F>) {
        V::template int16_frames<F::kBig>(out, l, r);
    } else if constexpr (Int24Frames<V, F>) {
        V::template int24_frames<F::kBig>(out, l, r);
    } else if constexpr (WordFormat<F>) {
        V::store(out, V::blend_words(F::low(l), F::high(r)));
        V::store(out + 2 * V::kBlock, V::blend_words(F::low(l + half), F::high(r + half)));
    } else {
        V::store_pair(out, F::pcm(l), F::pcm(r));
    }
}

// The last samples of a buffer, fewer than a block (with kPairSteps: the
// whole of a buffer shorter than a block), go through the same vector code
// from a zero-padded copy on the stack, so no load reaches past
// the driver's buffer and the tail gives the same PCM as a full block. Only
// unaligned loads and stores touch the copies.
template <class V, class F>
struct Tail {
    unsigned char bytes[V::kBlock * F::kBytes] = {};
    Tail(const unsigned char* src, std::size_t samples) { std::memcpy(bytes, src, samples * F::kBytes); }
};

// The tails live in functions of their own, so the block loops need no
// stack frame for the padded copies.
#if defined(_MSC_VER)
#define KRASIO_KERNEL_TAIL __declspec(noinline)
#else
#define KRASIO_KERNEL_TAIL __attribute__((noinline))
#endif

template <class V, class F>
KRASIO_KERNEL_TAIL void mono_tail(const unsigned char* src, std::size_t count, std::uint8_t* pcm) {
    const Tail<V, F> tail(src, count);
    unsigned char out[2 * V::kBlock];
    mono_block<V, F>(out, tail.bytes);
    std::memcpy(pcm, out, 2 * count);
}

// Calls block(i) for the first sample i of every whole block of n samples
// and returns where the tail begins. Sets with kPairSteps take two blocks a
// step (on the short buffers of low latencies the loop's own branches are a
// good part of the time) and need no tail where n holds a block: the last
// block is then taken at n - kBlock, over part of the one before it. Each
// PCM sample depends on its own driver sample only, so the second write
// there is the first again. With Short, a buffer of one to two blocks (32 to
// 64 frames) is two blocks without a loop: a third and fourth copy of the
// block code, which the mono kernels of the 2-byte types take (their
// conversion costs less than the loop's branches; elsewhere the copies
// measured within the noise and would cost a tenth more code). Marked
// likely, so the compiler lays those two blocks straight after the entry:
// placed after the loop, the few instructions of a 64-frame call ran over
// one more 64-byte line of code wherever the function happened to start,
// which cost a cycle (Int16MSB mono at 64 frames went from 1.8 to 2.1 ns
// with the same code moved by 16 bytes).
template <class V, bool Short = false, class Block>
inline std::size_t whole_blocks(std::size_t n, Block block) {
    std::size_t i = 0;
    if constexpr (V::kPairSteps) {
        if (n < V::kBlock) return 0;
        if constexpr (Short) {
            if (n <= 2 * V::kBlock) [[likely]] {
                block(0);
                block(n - V::kBlock);
                return n;
            }
        }
        for (; i + 2 * V::kBlock <= n; i += 2 * V::kBlock) {
            block(i);
            block(i + V::kBlock);
        }
        const std::size_t last = n - V::kBlock;
        for (; i < n; i += V::kBlock) block(i < last ? i : last);
        return n;
    } else {
        for (; i + V::kBlock <= n; i += V::kBlock) block(i);
        return i;
    }
}

template <class V, class F>
void mono(const void* left, const void*, std::size_t n, std::uint8_t* pcm) {
    const unsigned char* src = static_cast<const unsigned char*>(left);
    const std::size_t i = whole_blocks<V, F::kBytes == 2>(
        n, [&](std::size_t at) { mono_block<V, F>(pcm + 2 * at, src + at * F::kBytes); });
    if (i != n) mono_tail<V, F>(src + i * F::kBytes, n - i, pcm + 2 * i);
}

template <class V, class F>
KRASIO_KERNEL_TAIL void stereo_tail(const unsigned char* l, const unsigned char* r, std::size_t count,
                                    std::uint8_t* pcm) {
    const Tail<V, F> leftTail(l, count);
    const Tail<V, F> rightTail(r, count);
    unsigned char out[4 * V::kBlock];
    pair_block<V, F>(out, leftTail.bytes, rightTail.bytes);
    std::memcpy(pcm, out, 4 * count);
}

// Two channels of one type (or one channel on both sides: right == left).
template <class V, class F>
void stereo(const void* left, const void* right, std::size_t n, std::uint8_t* pcm) {
    const unsigned char* l = static_cast<const unsigned char*>(left);
    const unsigned char* r = static_cast<const unsigned char*>(right);
    const std::size_t i = whole_blocks<V>(
        n, [&](std::size_t at) { pair_block<V, F>(pcm + 4 * at, l + at * F::kBytes, r + at * F::kBytes); });
    if (i != n) stereo_tail<V, F>(l + i * F::kBytes, r + i * F::kBytes, n - i, pcm + 4 * i);
}

#undef KRASIO_KERNEL_TAIL

// Two channels of different types. The stretch is a multiple of every set's
// block, so only the last stretch of a buffer has a tail, and small enough to
// keep both sides' PCM (2 KiB) in the first-level cache. The interleave
// reads the blocks with vectors as wide as those that wrote them, except on
// the sets that make Int16LSB frames without permutes (int16_frames), whose
// way measured faster at 256 frames and more.
template <class V>
void mixed(const MixedPair& pair, const void* left, const void* right, std::size_t n, std::uint8_t* pcm) {
    constexpr std::size_t kStretch = 256;
    static_assert(kStretch % V::kBlock == 0);
    const unsigned char* l = static_cast<const unsigned char*>(left);
    const unsigned char* r = static_cast<const unsigned char*>(right);
    unsigned char leftPcm[2 * kStretch];
    unsigned char rightPcm[2 * kStretch];
    for (std::size_t done = 0; done < n; done += kStretch) {
        const std::size_t count = n - done < kStretch ? n - done : kStretch;
        pair.left(l + done * pair.leftBytes, nullptr, count, leftPcm);
        pair.right(r + done * pair.rightBytes, nullptr, count, rightPcm);
        std::uint8_t* out = pcm + 4 * done;
        std::size_t i = 0;
        for (; i + V::kBlock <= count; i += V::kBlock) {
            if constexpr (Int16Frames<V, Int16<V, false>>) {
                // The blocks are Int16LSB: its stereo frames need no permute.
                V::template int16_frames<false>(out + 4 * i, leftPcm + 2 * i, rightPcm + 2 * i);
            } else {
                V::store_pair(out + 4 * i, V::load(leftPcm + 2 * i), V::load(rightPcm + 2 * i));
            }
        }
        for (; i < count; ++i) {
            std::memcpy(out + 4 * i, leftPcm + 2 * i, 2);
            std::memcpy(out + 4 * i + 2, rightPcm + 2 * i, 2);
        }
    }
}

template <class V, int... Index>
constexpr KernelTable make_table(std::integer_sequence<int, Index...>) {
    KernelTable table{};
    table.mixed = &mixed<V>;
    ((table.mono[Index] = &mono<V, typename FormatAt<V, Index>::T>), ...);
    ((table.stereo[Index] = &stereo<V, typename FormatAt<V, Index>::T>), ...);
    return table;
}

template <class V>
constexpr KernelTable make_table() {
    return make_table<V>(std::make_integer_sequence<int, kKernelFormats>{});
}

}  // namespace krasio::kernels::simd
