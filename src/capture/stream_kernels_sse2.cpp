// The stream kernels in plain SSE2, which every x86-64 processor runs.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "capture/stream_kernels.h"
#include "capture/stream_samples.h"
#include "capture/stream_kernels_sse.h"
#include "capture/stream_kernels_simd.h"

namespace krasio::stream {
namespace {
constexpr StreamKernels kTable = simd::make_table<simd::Sse<false>>();
}  // namespace

const StreamKernels& sse2_kernels() { return kTable; }

}  // namespace krasio::stream
