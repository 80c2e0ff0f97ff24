// The fused kernels in plain SSE2, which every x86-64 processor runs.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "capture/sample_kernels_fused.h"
#include "capture/sample_kernels_sse.h"
#include "capture/sample_kernels_simd.h"

namespace krasio::kernels {
namespace {
constexpr KernelTable kTable = simd::make_table<Sse<false>>();
}  // namespace

const KernelTable& sse2_table() { return kTable; }

}  // namespace krasio::kernels
