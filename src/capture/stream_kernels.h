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

// Writes n frames (at most kStreamTileFrames) of `channels` channels, each
// sample the upper output-size bytes of its value, from the tile (channel c's
// values at tile + c * kStreamTileFrames) to out.
using TileWriter = void (*)(const std::uint32_t* tile, std::size_t channels, std::size_t n, std::uint8_t* out);

// Position of an output format's writer: by its sample bytes, 2, 3 or 4.
constexpr int writer_index(OutputFormat f) { return static_cast<int>(output_sample_bytes(f)) - 2; }

struct StreamKernels {
    ChannelDecoder word[kKernelFormats];    // the words of every convertible type, by kernel_format_index
    ChannelDecoder single[kKernelFormats];  // the singles of the floating-point types; null for the integers
    ChannelDecoder wordsToSingles;          // in place: a row of integer words becomes singles (src == dst)
    TileWriter write[3];                    // by writer_index
};

namespace stream {
// Sample by sample: correct on every processor, the reference of the
// vector tables.
const StreamKernels& generic_kernels();
}  // namespace stream

// The table of a set. Call only for a set the processor supports.
const StreamKernels& stream_kernels(KernelSet set);

}  // namespace krasio
