// Fused conversion kernels: one pass from the driver's samples to signed
// 16-bit little-endian PCM. Each kernel reads every driver sample once and
// writes every PCM sample once, with vector instructions; the driver's buffer
// is only read. Their results are those of the word converters and packers
// (tests/native/word_kernels.h) for every input, which the tests check exhaustively.
//
// Each instruction set has two kernels per type: mono, and stereo of two
// channels of that type (which also serves one channel on both sides). A
// pair of channels of different types goes through the set's generic pair
// path: each side's mono kernel, then an interleave. The AVX-512 VBMI set
// has kernels of its own only where VBMI makes them faster and otherwise uses
// the AVX-512 set's (sample_kernels_avx512vbmi.cpp). The set is
// chosen once from the processor's features; the kernel once per stream at
// set-up (capture_format.h). Nothing here allocates, locks or logs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asio/sample_types.h"

namespace krasio {

// Writes n PCM frames from the driver samples at left (and right, for two
// channels): 2 bytes per frame in mono, 4 in stereo with the left sample
// first. The sources are read, never written, and need no alignment.
using PcmKernel = void (*)(const void* left, const void* right, std::size_t n, std::uint8_t* pcm);

// Instruction sets with kernels of their own, slowest first. Sse2 runs on
// every x86-64 processor; Sse41 needs SSSE3 and SSE4.1, Avx2 needs AVX2 and
// an operating system that saves the 256-bit registers, Avx512 needs
// AVX-512 F, BW, DQ and VL and an operating system that saves the 512-bit
// registers and the mask registers, Avx512Vbmi also AVX-512 VBMI.
enum class KernelSet { Sse2, Sse41, Avx2, Avx512, Avx512Vbmi };

inline constexpr KernelSet kKernelSets[] = {KernelSet::Sse2, KernelSet::Sse41, KernelSet::Avx2, KernelSet::Avx512,
                                            KernelSet::Avx512Vbmi};

// Whether this processor can run the set (queried once, then cached).
bool kernel_set_supported(KernelSet set);

// The fastest set this processor runs.
KernelSet best_kernel_set();

// Short name of the set ("sse2", "sse4.1", "avx2", "avx512", "avx512vbmi").
const char* kernel_set_name(KernelSet set);

// Position of a convertible type in the kernel tables: 0-17, or -1 for the
// types the capture path cannot convert.
constexpr int kernel_format_index(ASIOSampleTypeCode type) {
    switch (type) {
        case ASIOSTInt16LSB: return 0;
        case ASIOSTInt16MSB: return 1;
        case ASIOSTInt24LSB: return 2;
        case ASIOSTInt24MSB: return 3;
        case ASIOSTInt32LSB: return 4;
        case ASIOSTInt32MSB: return 5;
        case ASIOSTFloat32LSB: return 6;
        case ASIOSTFloat32MSB: return 7;
        case ASIOSTFloat64LSB: return 8;
        case ASIOSTFloat64MSB: return 9;
        case ASIOSTInt32LSB16: return 10;
        case ASIOSTInt32LSB18: return 11;
        case ASIOSTInt32LSB20: return 12;
        case ASIOSTInt32LSB24: return 13;
        case ASIOSTInt32MSB16: return 14;
        case ASIOSTInt32MSB18: return 15;
        case ASIOSTInt32MSB20: return 16;
        case ASIOSTInt32MSB24: return 17;
        default: return -1;
    }
}

inline constexpr int kKernelFormats = 18;

struct MixedPair;

// Writes n stereo frames from two channels of different types (pair).
using MixedKernel = void (*)(const MixedPair& pair, const void* left, const void* right, std::size_t n,
                             std::uint8_t* pcm);

// The kernels of one instruction set, by format index. A stereo kernel
// reads both channels as that one type; given the same source twice it puts
// one channel on both sides of each frame. The mixed kernel serves pairs of
// channels of different types: a stretch of frames at a time, each side
// through its own mono kernel into a block on the stack, then both
// interleaved into the PCM block; the same PCM as a fused kernel would give,
// at most about twice its time.
struct KernelTable {
    PcmKernel mono[kKernelFormats];
    PcmKernel stereo[kKernelFormats];
    MixedKernel mixed;
};

// Two channels of different types: the mono kernel of each side, the bytes
// of one of its samples, and the set's mixed kernel that runs them.
struct MixedPair {
    PcmKernel left = nullptr, right = nullptr;
    std::size_t leftBytes = 0, rightBytes = 0;
    MixedKernel pack = nullptr;
};

// The table of a set. Call only for a set the processor supports.
const KernelTable& kernel_table(KernelSet set);

namespace kernels {
const KernelTable& sse2_table();
const KernelTable& sse41_table();
const KernelTable& avx2_table();
const KernelTable& avx512_table();
const KernelTable& avx512vbmi_table();
}  // namespace kernels

}  // namespace krasio
