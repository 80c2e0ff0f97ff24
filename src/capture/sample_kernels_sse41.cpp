// The fused kernels with SSSE3 and SSE4.1. Only chosen on processors that
// have both (sample_kernels_cpu.cpp); with GCC and Clang the code after the
// includes is compiled for that target alone, so nothing shared with the
// rest of the library is built with these instructions.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "capture/sample_kernels_fused.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3,sse4.1"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1")
#endif

#include "capture/sample_kernels_sse.h"
#include "capture/sample_kernels_simd.h"

namespace krasio::kernels {
namespace {
constexpr KernelTable kTable = simd::make_table<Sse<true>>();
}  // namespace

const KernelTable& sse41_table() { return kTable; }

}  // namespace krasio::kernels

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
