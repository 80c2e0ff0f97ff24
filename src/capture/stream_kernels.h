// The kernels of the stream conversion (stream_convert.h), one table per
// instruction set. A buffer switch is converted a tile of frames at a time:
// each channel's decoder turns its samples into 32-bit values in one row of
// the tile, then the writer interleaves the rows into the output frames.
// Nothing here allocates, locks or logs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/sample_kernels_fused.h"
#include "capture/stream_convert.h"

namespace krasio {

// The convertible types in the order of kernel_format_index.
inline constexpr ASIOSampleTypeCode kKernelTypes[kKernelFormats] = {
    ASIOSTInt16LSB,   ASIOSTInt16MSB,   ASIOSTInt24LSB,   ASIOSTInt24MSB,   ASIOSTInt32LSB,   ASIOSTInt32MSB,
    ASIOSTFloat32LSB, ASIOSTFloat32MSB, ASIOSTFloat64LSB, ASIOSTFloat64MSB, ASIOSTInt32LSB16, ASIOSTInt32LSB18,
    ASIOSTInt32LSB20, ASIOSTInt32LSB24, ASIOSTInt32MSB16, ASIOSTInt32MSB18, ASIOSTInt32MSB20, ASIOSTInt32MSB24,
};

// Position of an output format's writer: by its sample bytes, 2, 3 or 4.
constexpr int writer_index(OutputFormat f) { return static_cast<int>(output_sample_bytes(f)) - 2; }

// The decoders take a multiple of `step` samples; the generic kernels (step
// 1) decode the rest of a block. A null decoder or writer leaves its type or
// format to the SSE2 kernels, whose step divides every set's (the SSE4.1
// set only keeps what its shuffles and rounding make faster), and a null
// SSE2 decoder to the generic kernels altogether. The writers take any
// count.
struct StreamKernels {
    std::size_t step;
    ChannelDecoder word[kKernelFormats];    // the words of every convertible type, by kernel_format_index
    ChannelDecoder single[kKernelFormats];  // their singles, for the Float32 format
    TileWriter write[3];                    // by writer_index
};

namespace stream {
// Sample by sample, on every processor.
const StreamKernels& generic_kernels();
const StreamKernels& sse2_kernels();
const StreamKernels& sse41_kernels();
const StreamKernels& avx2_kernels();
const StreamKernels& avx512_kernels();
}  // namespace stream

// The table of a set. Call only for a set the processor supports.
const StreamKernels& stream_kernels(KernelSet set);

}  // namespace krasio
