#include "capture/stream_convert.h"

#include <xmmintrin.h>

#include "capture/sample_format.h"
#include "capture/stream_kernels.h"

namespace krasio {

const StreamKernels& stream_kernels(KernelSet) { return stream::generic_kernels(); }

std::optional<StreamConverter> make_stream_converter(OutputFormat format, const ASIOSampleTypeCode* types,
                                                     std::size_t channels) {
    return make_stream_converter(best_kernel_set(), format, types, channels);
}

std::optional<StreamConverter> make_stream_converter(KernelSet set, OutputFormat format,
                                                     const ASIOSampleTypeCode* types, std::size_t channels) {
    if (types == nullptr || channels == 0 || channels > kMaxStreamChannels) return std::nullopt;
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
    StreamConverter conv;
    conv.format = format;
    conv.channels = channels;
    conv.kernels = &kernels;
    for (std::size_t c = 0; c < channels; ++c) {
        const int index = kernel_format_index(types[c]);
        if (!is_convertible(types[c]) || index < 0) return std::nullopt;
        const bool isFloat = kernels.single[index] != nullptr;
        if (format == OutputFormat::Float32) {
            conv.decode[c] = isFloat ? kernels.single[index] : kernels.word[index];
            conv.toFloat[c] = isFloat ? nullptr : kernels.wordsToSingles;
            conv.floatState = true;
        } else {
            conv.decode[c] = kernels.word[index];
            conv.floatState = conv.floatState || isFloat;
        }
        conv.sampleBytes[c] = static_cast<std::uint8_t>(bytes_per_sample(types[c]));
    }
    return conv;
}

namespace {

// The default floating-point state of the SSE unit, for the time of one
// conversion: round to nearest, denormals neither flushed nor read as zero,
// every exception masked. The caller's state comes back on leaving.
class DefaultFloatState {
public:
    explicit DefaultFloatState(bool needed) : needed_(needed) {
        if (!needed_) return;
        saved_ = _mm_getcsr();
        if (saved_ != kDefault) _mm_setcsr(kDefault);
    }
    ~DefaultFloatState() {
        if (needed_ && saved_ != kDefault) _mm_setcsr(saved_);
    }
    DefaultFloatState(const DefaultFloatState&) = delete;
    DefaultFloatState& operator=(const DefaultFloatState&) = delete;

private:
    static constexpr unsigned kDefault = 0x1F80;
    bool needed_;
    unsigned saved_ = kDefault;
};

}  // namespace

bool convert_stream(const StreamConverter& conv, const void* const* sources, std::size_t n, std::uint8_t* out) {
    const std::size_t channels = conv.channels;
    if (conv.kernels == nullptr || channels == 0 || channels > kMaxStreamChannels || sources == nullptr) return false;
    for (std::size_t c = 0; c < channels; ++c) {
        if (sources[c] == nullptr || conv.decode[c] == nullptr) return false;
    }
    const TileWriter write = conv.kernels->write[writer_index(conv.format)];
    const std::size_t frameBytes = channels * output_sample_bytes(conv.format);
    const DefaultFloatState state(conv.floatState);
    std::uint32_t tile[kMaxStreamChannels * kStreamTileFrames];
    for (std::size_t done = 0; done < n; done += kStreamTileFrames) {
        const std::size_t count = n - done < kStreamTileFrames ? n - done : kStreamTileFrames;
        for (std::size_t c = 0; c < channels; ++c) {
            std::uint32_t* row = tile + c * kStreamTileFrames;
            conv.decode[c](static_cast<const unsigned char*>(sources[c]) + done * conv.sampleBytes[c], count, row);
            if (conv.toFloat[c] != nullptr) conv.toFloat[c](reinterpret_cast<const unsigned char*>(row), count, row);
        }
        write(tile, channels, count, out + done * frameBytes);
    }
    return true;
}

}  // namespace krasio
