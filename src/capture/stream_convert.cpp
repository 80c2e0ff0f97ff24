/*
 * Set-up picks a decoder pair for each channel and one writer for the output format, and stores
 * them in a StreamConverter that convert_stream then runs on driver buffers. Choices fall back
 * from the requested instruction set to SSE2 and then to the generic kernels. At run time a fused
 * kernel, where set-up found one, does the whole block in one pass. Otherwise frames go through a
 * stack tile: decoders fill one row per channel and the writer interleaves the rows.
 */
#include "capture/stream_convert.h"

#include "capture/float_state.h"
#include "capture/sample_format.h"
#include "capture/stream_kernels.h"

namespace krasio {

const StreamKernels& stream_kernels(KernelSet set) {
    switch (set) {
        case KernelSet::Avx512Vbmi:  // byte permutes would add nothing here
        case KernelSet::Avx512: return stream::avx512_kernels();
        case KernelSet::Avx2: return stream::avx2_kernels();
        case KernelSet::Sse41: return stream::sse41_kernels();
        // Leaves the switch for the SSE2 return below, which also covers a value that matches no
        // case.
        case KernelSet::Sse2: break;
    }
    return stream::sse2_kernels();
}

std::optional<StreamConverter> make_stream_converter(OutputFormat format, const ASIOSampleTypeCode* types,
                                                     std::size_t channels) {
    return make_stream_converter(best_kernel_set(), format, types, channels);
}

std::optional<StreamConverter> make_stream_converter(KernelSet set, OutputFormat format,
                                                     const ASIOSampleTypeCode* types, std::size_t channels) {
    if (types == nullptr || channels == 0 || channels > kMaxStreamChannels) return std::nullopt;
    // Must come before stream_kernels, whose tables may be fetched only for a set the processor
    // supports.
    if (!kernel_set_supported(set)) return std::nullopt;
    switch (format) {
        case OutputFormat::Int16:
        case OutputFormat::Int24:
        case OutputFormat::Int32:
        case OutputFormat::Float32:
            break;
        default:
            return std::nullopt;
    }
    const StreamKernels& kernels = stream_kernels(set);
    const StreamKernels& base = stream::sse2_kernels();
    const StreamKernels& generic = stream::generic_kernels();
    StreamConverter conv;
    conv.format = format;
    conv.channels = channels;
    conv.tileFrames = stream_tile_frames(channels);
    conv.kernels = &kernels;
    const int writer = writer_index(format);
    conv.write = kernels.write[writer] != nullptr ? kernels.write[writer] : base.write[writer];
    for (std::size_t c = 0; c < channels; ++c) {
        const int index = kernel_format_index(types[c]);
        // A negative index has to be refused here, before it subscripts the kernel tables below.
        if (!is_convertible(types[c]) || index < 0) return std::nullopt;
        const bool isFloat = types[c] == ASIOSTFloat32LSB || types[c] == ASIOSTFloat32MSB ||
                             types[c] == ASIOSTFloat64LSB || types[c] == ASIOSTFloat64MSB;
        const bool singles = format == OutputFormat::Float32;
        ChannelDecoder own = singles ? kernels.single[index] : kernels.word[index];
        if (own == nullptr) own = singles ? base.single[index] : base.word[index];
        // The tail is taken from the generic kernels, whose step of 1 lets it finish any count the
        // main decoder leaves over.
        conv.tail[c] = singles ? generic.single[index] : generic.word[index];
        conv.decode[c] = own != nullptr ? own : conv.tail[c];
        conv.direct[c] = types[c] == ASIOSTInt32LSB && format != OutputFormat::Float32;
        // Integer input needs the default state too when the output is Float32, because turning a
        // word into a single rounds.
        conv.floatState = conv.floatState || isFloat || format == OutputFormat::Float32;
        conv.sampleBytes[c] = static_cast<std::uint8_t>(bytes_per_sample(types[c]));
    }
    if (format == OutputFormat::Int16 && channels <= 2) {
        const std::optional<CaptureFormat> fused =
            channels == 1 ? make_capture_format(set, CaptureLayout::Mono, types[0])
                          : make_capture_format(set, CaptureLayout::StereoTwoBuffers, types[0], types[1]);
        // Without a fused format the field stays empty and convert_stream takes the tile path.
        if (fused.has_value()) conv.fused = *fused;
    }
    return conv;
}

bool convert_stream(const StreamConverter& conv, const void* const* sources, std::size_t n, std::uint8_t* out) {
    const std::size_t channels = conv.channels;
    const std::size_t tileFrames = conv.tileFrames;
    // The product check keeps all rows inside the stack tile. Three channels get 4096 / 3 / 64 *
    // 64 = 1344 frames, so 4032 of the 4096 words are used.
    if (conv.kernels == nullptr || conv.write == nullptr || channels == 0 || channels > kMaxStreamChannels || sources == nullptr ||
        tileFrames == 0 || tileFrames * channels > kStreamTileWords) {
        return false;
    }
    // All pointers are checked before the first write, so a refusal leaves out untouched.
    for (std::size_t c = 0; c < channels; ++c) {
        if (sources[c] == nullptr || conv.decode[c] == nullptr || conv.tail[c] == nullptr) return false;
    }
    const DefaultFloatState state(conv.floatState);
    if (conv.fused.kernel != nullptr) {
        conv.fused.kernel(sources[0], channels == 2 ? sources[1] : nullptr, n, out);
        return true;
    }
    if (conv.fused.mixed.pack != nullptr) {
        conv.fused.mixed.pack(conv.fused.mixed, sources[0], sources[1], n, out);
        return true;
    }
    const TileWriter write = conv.write;
    const std::size_t step = conv.kernels->step;
    const std::size_t frameBytes = channels * output_sample_bytes(conv.format);
    alignas(64) std::uint32_t tile[kStreamTileWords];
    const unsigned char* rows[kMaxStreamChannels];
    for (std::size_t done = 0; done < n; done += tileFrames) {
        const std::size_t count = n - done < tileFrames ? n - done : tileFrames;
        // Whole steps go to the fast decoder and the rest to the tail: with 36 frames left and a
        // step of 8, 32 are decoded by one and 4 by the other.
        const std::size_t steps = count / step * step;
        for (std::size_t c = 0; c < channels; ++c) {
            const unsigned char* src = static_cast<const unsigned char*>(sources[c]) + done * conv.sampleBytes[c];
            if (conv.direct[c]) {
                // No copy is made; the writer reads this tile's samples straight from the driver's
                // half.
                rows[c] = src;
                continue;
            }
            std::uint32_t* row = tile + c * tileFrames;
            rows[c] = reinterpret_cast<const unsigned char*>(row);
            if (steps != 0) conv.decode[c](src, steps, row);
            if (steps != count) conv.tail[c](src + steps * conv.sampleBytes[c], count - steps, row + steps);
        }
        write(rows, channels, count, out + done * frameBytes);
    }
    return true;
}

}  // namespace krasio
