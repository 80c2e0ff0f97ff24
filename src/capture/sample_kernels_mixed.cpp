// The generic pair path: two channels of different types, each through its
// own mono kernel, then interleaved. Plain SSE2, which every x86-64 processor
// runs; the kernels it calls are those of the chosen instruction set.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "capture/sample_kernels_fused.h"

namespace krasio {
namespace {

// Frames per stretch: a multiple of every set's block, so only the last
// stretch of a buffer has a tail, and small enough to keep both sides'
// PCM (2 KiB) in the first-level cache.
constexpr std::size_t kStretch = 256;

void interleave(const std::uint8_t* left, const std::uint8_t* right, std::size_t n, std::uint8_t* pcm) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + 2 * i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 4 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 4 * i + 16), _mm_unpackhi_epi16(l, r));
    }
    for (; i < n; ++i) {
        pcm[4 * i] = left[2 * i];
        pcm[4 * i + 1] = left[2 * i + 1];
        pcm[4 * i + 2] = right[2 * i];
        pcm[4 * i + 3] = right[2 * i + 1];
    }
}

}  // namespace

void pack_mixed_pair(const MixedPair& pair, const void* left, const void* right, std::size_t n, std::uint8_t* pcm) {
    const unsigned char* l = static_cast<const unsigned char*>(left);
    const unsigned char* r = static_cast<const unsigned char*>(right);
    std::uint8_t leftPcm[2 * kStretch];
    std::uint8_t rightPcm[2 * kStretch];
    for (std::size_t done = 0; done < n; done += kStretch) {
        const std::size_t count = n - done < kStretch ? n - done : kStretch;
        pair.left(l + done * pair.leftBytes, nullptr, count, leftPcm);
        pair.right(r + done * pair.rightBytes, nullptr, count, rightPcm);
        interleave(leftPcm, rightPcm, count, pcm + 4 * done);
    }
}

}  // namespace krasio
