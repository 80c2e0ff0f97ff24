// The fused kernels with AVX-512 F, BW, DQ, VL and VBMI: thirty-two samples per
// step, the PCM bytes gathered by byte permutes. Only the kernels that VBMI
// makes faster are compiled here: the Int24 types, whose two bytes per sample
// one byte permute picks where AVX-512 BW needs two word permutes, shifts and
// a merge, and the stereo frames of Int16 and Float32, whose interleave a
// byte permute also orders, reverses or gathers. Everywhere else a byte
// permute only takes the place of a word permute, which measured no faster,
// so the table points at the AVX-512 set's kernels there.
// Only chosen on processors and systems that run them
// (sample_kernels_cpu.cpp); with GCC and Clang the code after the includes
// is compiled for that target alone, so nothing shared with the rest of the
// library is built with these instructions.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start from a deliberately undefined vector,
// which its own uninitialised-use warnings report inside the header.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "capture/sample_kernels_fused.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")
#endif

#include "capture/sample_kernels_sse.h"
#include "capture/sample_kernels_avx512.h"
#include "capture/sample_kernels_simd.h"

namespace krasio::kernels {
namespace {

using Vbmi = Avx512<true>;

template <ASIOSampleTypeCode Type>
void own_mono(KernelTable& table) {
    constexpr int index = kernel_format_index(Type);
    table.mono[index] = &simd::mono<Vbmi, typename simd::FormatAt<Vbmi, index>::T>;
}

template <ASIOSampleTypeCode Type>
void own_stereo(KernelTable& table) {
    constexpr int index = kernel_format_index(Type);
    table.stereo[index] = &simd::stereo<Vbmi, typename simd::FormatAt<Vbmi, index>::T>;
}

KernelTable make_table() {
    KernelTable table = avx512_table();
    own_mono<ASIOSTInt24LSB>(table);
    own_mono<ASIOSTInt24MSB>(table);
    own_stereo<ASIOSTInt24LSB>(table);
    own_stereo<ASIOSTInt24MSB>(table);
    own_stereo<ASIOSTInt16LSB>(table);
    own_stereo<ASIOSTInt16MSB>(table);
    own_stereo<ASIOSTFloat32LSB>(table);
    own_stereo<ASIOSTFloat32MSB>(table);
    return table;
}

}  // namespace

// Made at the first call, which stream set-up makes, never a switch.
const KernelTable& avx512vbmi_table() {
    static const KernelTable table = make_table();
    return table;
}

}  // namespace krasio::kernels

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
