// The fused kernels written once over an instruction set V, which each
// sample_kernels_<set>.cpp defines and compiles for its own target. Only
// those files include this header, after all their other headers: with GCC
// and Clang the target is switched for the code that follows the includes.
//
// V provides, for blocks of V::kBlock samples (one vector of 16-bit PCM):
//   I                       its integer vector type
//   load(p)                 unaligned vector load
//   PCM vectors are in the set's lane order (samples grouped as its in-lane
//   packs and shuffles leave them):
//   to_lane_order(v)        a vector of samples in memory order, reordered
//   store(p, v)             stores a PCM vector in memory order
//   store_natural(p, v)     stores a vector as it is
//   store_pair(p, l, r)     2 * kBlock stereo frames from two PCM vectors
//   store_pair_natural      the same from two vectors in memory order
//   swap16(v), bswap32(v)   byte reversal within 16- and 32-bit lanes
//   slli<k>(v), srai<k>(v)  shifts of 32-bit lanes
//   pack_words(a, b)        two vectors of 32-bit values within the 16-bit
//                           range, in sample order, as one PCM vector
//   float32_pcm<Big>(p)     kBlock / 2 Float32 samples as 32-bit PCM values
//   float64_pcm<Big>(p)     kBlock / 2 Float64 samples as 32-bit PCM values
//   int24_pcm<Big>(p)       kBlock Int24 samples as one PCM vector, in memory
//                           order where kInt24InMemoryOrder
//   kByteGather             whether gather_pairs<low, high>(a, b) exists:
//                           bytes low and high of every 32-bit lane of a
//                           and b, in sample order, as one PCM vector
// Every template instantiated here carries V, which is local to its file, so
// no two instruction sets share a compiled function.
#pragma once

namespace krasio::kernels::simd {

// Int16: the sample is the PCM sample, its bytes reversed for Int16MSB. Its
// samples load in memory order, which mono stores as it is.
template <class V, bool Big>
struct Int16 {
    static constexpr std::size_t kBytes = 2;
    static typename V::I decode_natural(const unsigned char* p) {
        const typename V::I v = V::load(p);
        if constexpr (Big) {
            return V::swap16(v);
        } else {
            return v;
        }
    }
    static typename V::I decode(const unsigned char* p) { return V::to_lane_order(decode_natural(p)); }
};

template <class F>
concept NaturalOrder = requires(const unsigned char* p) { F::decode_natural(p); };

// Int24: the upper two bytes of the three. Sets whose gather leaves the
// samples in memory order (V::kInt24InMemoryOrder) say so, like Int16.
template <class V, bool Big>
struct Int24 {
    static constexpr std::size_t kBytes = 3;
    static typename V::I decode_natural(const unsigned char* p)
        requires V::kInt24InMemoryOrder
    {
        return V::template int24_pcm<Big>(p);
    }
    static typename V::I decode(const unsigned char* p) {
        if constexpr (V::kInt24InMemoryOrder) {
            return V::to_lane_order(V::template int24_pcm<Big>(p));
        } else {
            return V::template int24_pcm<Big>(p);
        }
    }
};

// A sample in the low Bits bits of a 32-bit container (Bits 32: Int32LSB and
// Int32MSB): its 16 most significant bits, sign included, rounded toward
// minus infinity; the bits above the sample are ignored.
template <class V, unsigned Bits, bool Big>
struct Int32Container {
    static constexpr std::size_t kBytes = 4;
    static typename V::I value(typename V::I c) {
        if constexpr (Big) c = V::bswap32(c);
        if constexpr (Bits < 32) c = V::template slli<32 - Bits>(c);
        return V::template srai<16>(c);
    }
    static typename V::I decode(const unsigned char* p) {
        const typename V::I a = V::load(p);
        const typename V::I b = V::load(p + sizeof(typename V::I));
        if constexpr (V::kByteGather && Bits % 8 == 0) {
            // The two bytes of the result, low byte first, as positions in
            // the container: one shuffle per vector.
            constexpr int low = Big ? 3 - static_cast<int>(Bits - 16) / 8 : static_cast<int>(Bits - 16) / 8;
            constexpr int high = Big ? low - 1 : low + 1;
            return V::template gather_pairs<low, high>(a, b);
        } else {
            return V::pack_words(value(a), value(b));
        }
    }
};

template <class V, bool Big>
struct Float32 {
    static constexpr std::size_t kBytes = 4;
    static typename V::I decode(const unsigned char* p) {
        return V::pack_words(V::template float32_pcm<Big>(p), V::template float32_pcm<Big>(p + 2 * V::kBlock));
    }
};

template <class V, bool Big>
struct Float64 {
    static constexpr std::size_t kBytes = 8;
    static typename V::I decode(const unsigned char* p) {
        return V::pack_words(V::template float64_pcm<Big>(p), V::template float64_pcm<Big>(p + 4 * V::kBlock));
    }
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

// The last samples of a buffer, fewer than a block, go through the same
// vector code from a zero-padded copy on the stack, so no load reaches past
// the driver's buffer and the tail gives the same PCM as a full block.
template <class V, class F>
struct Tail {
    alignas(32) unsigned char bytes[V::kBlock * F::kBytes] = {};
    Tail(const unsigned char* src, std::size_t samples) {
        std::memcpy(bytes, src, samples * F::kBytes);
    }
    typename V::I decode() const { return F::decode(bytes); }
    typename V::I decode_natural() const { return F::decode_natural(bytes); }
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
    alignas(32) unsigned char out[2 * V::kBlock];
    if constexpr (NaturalOrder<F>) {
        V::store_natural(out, tail.decode_natural());
    } else {
        V::store(out, tail.decode());
    }
    std::memcpy(pcm, out, 2 * count);
}

template <class V, class F>
void mono(const void* left, const void*, std::size_t n, std::uint8_t* pcm) {
    const unsigned char* src = static_cast<const unsigned char*>(left);
    std::size_t i = 0;
    for (; i + V::kBlock <= n; i += V::kBlock) {
        if constexpr (NaturalOrder<F>) {
            V::store_natural(pcm + 2 * i, F::decode_natural(src + i * F::kBytes));
        } else {
            V::store(pcm + 2 * i, F::decode(src + i * F::kBytes));
        }
    }
    if (i != n) mono_tail<V, F>(src + i * F::kBytes, n - i, pcm + 2 * i);
}

// Two vectors of PCM samples as stereo frames: in memory order as they are,
// otherwise from the set's lane order.
template <class V, class L, class R>
struct Pair {
    static constexpr bool kNatural = NaturalOrder<L> && NaturalOrder<R>;
    static void store(unsigned char* out, const unsigned char* l, const unsigned char* r) {
        if constexpr (kNatural) {
            V::store_pair_natural(out, L::decode_natural(l), R::decode_natural(r));
        } else {
            V::store_pair(out, L::decode(l), R::decode(r));
        }
    }
};

template <class V, class L, class R>
KRASIO_KERNEL_TAIL void stereo_tail(const unsigned char* l, const unsigned char* r, std::size_t count,
                                    std::uint8_t* pcm) {
    const Tail<V, L> leftTail(l, count);
    const Tail<V, R> rightTail(r, count);
    alignas(32) unsigned char out[4 * V::kBlock];
    Pair<V, L, R>::store(out, leftTail.bytes, rightTail.bytes);
    std::memcpy(pcm, out, 4 * count);
}

// One channel on both sides.
template <class V, class F>
void shared(const void* left, const void*, std::size_t n, std::uint8_t* pcm) {
    const unsigned char* src = static_cast<const unsigned char*>(left);
    std::size_t i = 0;
    for (; i + V::kBlock <= n; i += V::kBlock) {
        const unsigned char* block = src + i * F::kBytes;
        Pair<V, F, F>::store(pcm + 4 * i, block, block);
    }
    if (i != n) stereo_tail<V, F, F>(src + i * F::kBytes, src + i * F::kBytes, n - i, pcm + 4 * i);
}

template <class V, class L, class R>
void stereo(const void* left, const void* right, std::size_t n, std::uint8_t* pcm) {
    const unsigned char* l = static_cast<const unsigned char*>(left);
    const unsigned char* r = static_cast<const unsigned char*>(right);
    std::size_t i = 0;
    for (; i + V::kBlock <= n; i += V::kBlock) Pair<V, L, R>::store(pcm + 4 * i, l + i * L::kBytes, r + i * R::kBytes);
    if (i != n) stereo_tail<V, L, R>(l + i * L::kBytes, r + i * R::kBytes, n - i, pcm + 4 * i);
}

#undef KRASIO_KERNEL_TAIL

template <class V, int Left, int... Right>
constexpr void fill_row(KernelTable& table, std::integer_sequence<int, Right...>) {
    ((table.stereo[Left][Right] =
          &stereo<V, typename FormatAt<V, Left>::T, typename FormatAt<V, Right>::T>),
     ...);
}

template <class V, int... Index>
constexpr KernelTable make_table(std::integer_sequence<int, Index...> indices) {
    KernelTable table{};
    ((table.mono[Index] = &mono<V, typename FormatAt<V, Index>::T>), ...);
    ((table.shared[Index] = &shared<V, typename FormatAt<V, Index>::T>), ...);
    (fill_row<V, Index>(table, indices), ...);
    return table;
}

template <class V>
constexpr KernelTable make_table() {
    return make_table<V>(std::make_integer_sequence<int, kKernelFormats>{});
}

}  // namespace krasio::kernels::simd
