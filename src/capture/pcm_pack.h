// Packing of converted words (sample_kernels.h) into signed 16-bit
// little-endian PCM: bytes 2 and 3 of every word, in the order of the word's
// byte-order class (little class: byte 2, byte 3; big class: byte 3, byte 2).
// The 16-bit value is the upper half of the word, without rounding or dither.
//
// One packer per frame layout and pair of classes, chosen at set-up, so the
// frame loop holds no decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capture/sample_format.h"

namespace krasio {

// Writes frames PCM frames from the words of the left (and right) channel to
// pcm: 2 bytes per frame in mono, 4 in stereo with the left sample first.
using PcmPacker = void (*)(const std::int32_t* left, const std::int32_t* right, std::size_t frames,
                           std::uint8_t* pcm);

namespace pack {

// Frames packed per block.
inline constexpr std::size_t kBlockFrames = 16;

// The PCM sample of a word of the given class, as a native 16-bit value.
template <int Class>
inline std::uint16_t pcm_sample(std::int32_t word) {
    const std::uint32_t w = static_cast<std::uint32_t>(word);
    if constexpr (Class == kBigEndianClass) {
        return static_cast<std::uint16_t>(((w >> 24) & 0x00FFu) | ((w >> 8) & 0xFF00u));
    } else {
        return static_cast<std::uint16_t>(w >> 16);
    }
}

template <int Class>
void pack_mono(const std::int32_t* left, const std::int32_t*, std::size_t frames, std::uint8_t* pcm) {
    std::size_t k = 0;
    for (; k + kBlockFrames <= frames; k += kBlockFrames) {
        std::uint16_t block[kBlockFrames];
        for (std::size_t j = 0; j < kBlockFrames; ++j) block[j] = pcm_sample<Class>(left[k + j]);
        std::memcpy(pcm + 2 * k, block, sizeof block);
    }
    for (; k < frames; ++k) {
        const std::uint16_t s = pcm_sample<Class>(left[k]);
        std::memcpy(pcm + 2 * k, &s, sizeof s);
    }
}

// Two channels, each packed in its own class's order.
template <int LeftClass, int RightClass>
void pack_stereo(const std::int32_t* left, const std::int32_t* right, std::size_t frames, std::uint8_t* pcm) {
    std::size_t k = 0;
    for (; k + kBlockFrames <= frames; k += kBlockFrames) {
        std::uint32_t block[kBlockFrames];
        for (std::size_t j = 0; j < kBlockFrames; ++j) {
            block[j] = pcm_sample<LeftClass>(left[k + j]) |
                       (static_cast<std::uint32_t>(pcm_sample<RightClass>(right[k + j])) << 16);
        }
        std::memcpy(pcm + 4 * k, block, sizeof block);
    }
    for (; k < frames; ++k) {
        const std::uint32_t frame =
            pcm_sample<LeftClass>(left[k]) | (static_cast<std::uint32_t>(pcm_sample<RightClass>(right[k])) << 16);
        std::memcpy(pcm + 4 * k, &frame, sizeof frame);
    }
}

// Stereo from one driver channel: both sides are the same words.
template <int Class>
void pack_stereo_shared(const std::int32_t* words, const std::int32_t*, std::size_t frames, std::uint8_t* pcm) {
    std::size_t k = 0;
    for (; k + kBlockFrames <= frames; k += kBlockFrames) {
        std::uint32_t block[kBlockFrames];
        for (std::size_t j = 0; j < kBlockFrames; ++j) block[j] = pcm_sample<Class>(words[k + j]) * 0x00010001u;
        std::memcpy(pcm + 4 * k, block, sizeof block);
    }
    for (; k < frames; ++k) {
        const std::uint32_t frame = pcm_sample<Class>(words[k]) * 0x00010001u;
        std::memcpy(pcm + 4 * k, &frame, sizeof frame);
    }
}

}  // namespace pack

// The packer of each layout for the given byte-order classes.
inline PcmPacker mono_packer(int leftClass) {
    return leftClass == kBigEndianClass ? &pack::pack_mono<kBigEndianClass> : &pack::pack_mono<kLittleEndianClass>;
}

inline PcmPacker stereo_packer(int leftClass, int rightClass) {
    const bool leftBig = leftClass == kBigEndianClass;
    const bool rightBig = rightClass == kBigEndianClass;
    if (leftBig) {
        return rightBig ? &pack::pack_stereo<kBigEndianClass, kBigEndianClass>
                        : &pack::pack_stereo<kBigEndianClass, kLittleEndianClass>;
    }
    return rightBig ? &pack::pack_stereo<kLittleEndianClass, kBigEndianClass>
                    : &pack::pack_stereo<kLittleEndianClass, kLittleEndianClass>;
}

inline PcmPacker shared_stereo_packer(int channelClass) {
    return channelClass == kBigEndianClass ? &pack::pack_stereo_shared<kBigEndianClass>
                                           : &pack::pack_stereo_shared<kLittleEndianClass>;
}

}  // namespace krasio
