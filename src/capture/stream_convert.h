// The conversion of a stream of 1 to 64 driver channels, each of its own
// sample type, into interleaved frames of one of four output formats. Chosen
// once when the stream is set up; the real-time step turns one buffer
// switch's driver halves into one block.
//
// The rules, one per output format. Every input type first gives the 32-bit
// word of the 16-bit path (integers left-justified, the bits above a
// container's sample dropped; floats multiplied by 2147483647.49999,
// saturated to +-(2^31 - 1), truncated toward zero, NaN 0):
//   Int32    the word, 4 bytes little-endian
//   Int24    its upper 24 bits, 3 bytes little-endian
//   Int16    its upper 16 bits, 2 bytes little-endian: exactly the 16-bit
//            path's samples
//   Float32  IEEE single, 4 bytes little-endian. Float32 input is kept as it
//            is and Float64 input rounded to the nearest single (ties to
//            even); values beyond +-1.0 stay as they are. NaN (any sign or
//            payload) becomes +0.0 and an infinity (also a Float64 value too
//            large for a single) full scale of its sign, +-1.0, as the
//            integer formats saturate it. Integer input gives word * 2^-31,
//            rounded to the nearest single (ties to even), so full scale is
//            [-1.0, 1.0).
// The results do not depend on the calling thread's floating-point state:
// where floats are converted, convert_stream runs with the default state
// (round to nearest, no flushing of denormals, exceptions masked) and
// restores the caller's on return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "asio/sample_types.h"
#include "capture/capture_format.h"
#include "capture/sample_kernels_fused.h"

namespace krasio {

enum class OutputFormat { Int16, Int24, Int32, Float32 };

// Bytes of one output sample: 2, 3, 4, 4.
constexpr std::size_t output_sample_bytes(OutputFormat f) {
    switch (f) {
        case OutputFormat::Int16: return 2;
        case OutputFormat::Int24: return 3;
        case OutputFormat::Int32: return 4;
        case OutputFormat::Float32: return 4;
    }
    return 0;
}

inline constexpr std::size_t kMaxStreamChannels = 64;

struct StreamKernels;

// Decodes n samples (at most one tile row) of one channel at src into n
// 32-bit values at dst: the words of the rule above, or for Float32 output
// the bits of the singles. The source needs no alignment and is only read.
using ChannelDecoder = void (*)(const unsigned char* src, std::size_t n, std::uint32_t* dst);

// Writes n frames (at most a tile's) of `channels` channels, each sample the
// upper output-size bytes of its 32-bit value, to out. Channel c's values are
// the n little-endian 32-bit units at rows[c]: its row of the tile, or for a
// type whose words are its samples (Int32LSB) the driver's half itself,
// unaligned.
using TileWriter = void (*)(const unsigned char* const* rows, std::size_t channels, std::size_t n,
                            std::uint8_t* out);

// Frames converted at a time: every channel's values of one tile are held on
// the stack (16 KiB) between decoding and interleaving. The tile has
// kStreamTileFrames frames at 64 channels and more at fewer (stream_tile_frames),
// so that small streams pay the per-tile work less often.
inline constexpr std::size_t kStreamTileFrames = 64;
inline constexpr std::size_t kStreamTileWords = kMaxStreamChannels * kStreamTileFrames;

// Frames of a tile of `channels` channels (1 to kMaxStreamChannels): the
// most whole multiples of kStreamTileFrames the tile holds.
constexpr std::size_t stream_tile_frames(std::size_t channels) {
    return kStreamTileWords / channels / kStreamTileFrames * kStreamTileFrames;
}

// Everything the real-time step needs, chosen once at set-up: fixed
// capacity, no allocation. Callers only make it (make_stream_converter) and
// hand it to convert_stream; a default-constructed converter is empty and
// convert_stream refuses it.
struct StreamConverter {
    OutputFormat format = OutputFormat::Int16;
    std::size_t channels = 0;
    std::size_t tileFrames = 0;              // stream_tile_frames(channels)
    const StreamKernels* kernels = nullptr;  // the set's: its step
    TileWriter write = nullptr;              // the set's for the format, or SSE2's where it has none
    bool floatState = false;                 // runs floating-point code: sets the default state
    ChannelDecoder decode[kMaxStreamChannels] = {};  // a multiple of the step
    ChannelDecoder tail[kMaxStreamChannels] = {};    // any count: the samples that fill no step
    bool direct[kMaxStreamChannels] = {};            // its samples are its words: written from the source
    // Int16 of one or two channels: the 16-bit path's fused kernel, which
    // gives the same samples in one pass.
    CaptureFormat fused;
    std::uint8_t sampleBytes[kMaxStreamChannels] = {};
};

// Chooses the kernels for a stream of `channels` channels whose driver types
// are types[0 .. channels - 1], from the fastest instruction set of this
// processor (best_kernel_set) or from the given one, which the processor must
// support. Returns nothing for 0 or more than kMaxStreamChannels channels, a
// null type list, or a type the capture path cannot convert
// (is_convertible).
std::optional<StreamConverter> make_stream_converter(OutputFormat format, const ASIOSampleTypeCode* types,
                                                     std::size_t channels);
std::optional<StreamConverter> make_stream_converter(KernelSet set, OutputFormat format,
                                                     const ASIOSampleTypeCode* types, std::size_t channels);

// sources[c] is channel c's driver half (the same pointer may appear more
// than once: one driver channel in several places); writes n interleaved
// frames (n * channels * output_sample_bytes bytes) to out, channel 0 first
// in each frame. The sources are only read and need no alignment. Returns
// false, having written nothing, for an empty converter, a null source list
// or a null source. Allocates nothing, takes no lock, logs nothing.
bool convert_stream(const StreamConverter& conv, const void* const* sources, std::size_t n, std::uint8_t* out);

}  // namespace krasio
