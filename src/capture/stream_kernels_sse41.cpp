// The stream kernels with SSSE3 and SSE4.1. Only chosen on processors that
// have both (sample_kernels_cpu.cpp); with GCC and Clang the code after the
// includes is compiled for that target alone, so nothing shared with the
// rest of the library is built with these instructions.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "capture/stream_kernels.h"
#include "capture/stream_samples.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3,sse4.1"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1")
#endif

#include "capture/stream_kernels_sse.h"
#include "capture/stream_kernels_simd.h"

namespace krasio::stream {
namespace {
constexpr StreamKernels kTable = simd::make_table<simd::Sse<true>>();
}  // namespace

const StreamKernels& sse41_kernels() { return kTable; }

}  // namespace krasio::stream

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
