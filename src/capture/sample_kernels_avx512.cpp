// The fused kernels with AVX-512 F, BW, DQ and VL: thirty-two samples per step.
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
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl")
#endif

#include "capture/sample_kernels_sse.h"
#include "capture/sample_kernels_avx512.h"
#include "capture/sample_kernels_simd.h"

namespace krasio::kernels {
namespace {
constexpr KernelTable kTable = simd::make_table<Avx512<false>>();
}  // namespace

const KernelTable& avx512_table() { return kTable; }

}  // namespace krasio::kernels

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
