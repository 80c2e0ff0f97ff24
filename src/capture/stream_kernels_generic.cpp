// The stream kernels one sample at a time.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "capture/stream_kernels.h"
#include "capture/stream_samples.h"

namespace krasio::stream {
namespace {

// The types in the order of kernel_format_index.
constexpr ASIOSampleTypeCode kTypeAt[kKernelFormats] = {
    ASIOSTInt16LSB,   ASIOSTInt16MSB,   ASIOSTInt24LSB,   ASIOSTInt24MSB,   ASIOSTInt32LSB,   ASIOSTInt32MSB,
    ASIOSTFloat32LSB, ASIOSTFloat32MSB, ASIOSTFloat64LSB, ASIOSTFloat64MSB, ASIOSTInt32LSB16, ASIOSTInt32LSB18,
    ASIOSTInt32LSB20, ASIOSTInt32LSB24, ASIOSTInt32MSB16, ASIOSTInt32MSB18, ASIOSTInt32MSB20, ASIOSTInt32MSB24,
};

// Four bytes is the fallback, so it covers Float32 and the Int32 containers with fewer valid bits
// too: ASIOSTInt32LSB18 still advances four bytes a sample.
constexpr std::size_t bytes_of(ASIOSampleTypeCode t) {
    return (t == ASIOSTInt16LSB || t == ASIOSTInt16MSB)       ? 2
           : (t == ASIOSTInt24LSB || t == ASIOSTInt24MSB)     ? 3
           : (t == ASIOSTFloat64LSB || t == ASIOSTFloat64MSB) ? 8
                                                              : 4;
}

constexpr bool is_float_type(ASIOSampleTypeCode t) {
    return t == ASIOSTFloat32LSB || t == ASIOSTFloat32MSB || t == ASIOSTFloat64LSB || t == ASIOSTFloat64MSB;
}

// The type is a template argument, so the stride and the conversion are fixed in each
// instantiation; src must hold n * bytes_of(T) bytes and dst n words.
template <ASIOSampleTypeCode T>
void decode_words(const unsigned char* src, std::size_t n, std::uint32_t* dst) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = sample_word<T>(src + i * bytes_of(T));
}

template <ASIOSampleTypeCode T>
void decode_singles(const unsigned char* src, std::size_t n, std::uint32_t* dst) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = sample_single<T>(src + i * bytes_of(T));
}

// Integer types get a null entry, which a caller must test for before calling; their words can go
// through words_to_singles instead. The constexpr branch also keeps sample_single from being
// instantiated for them.
template <ASIOSampleTypeCode T>
constexpr ChannelDecoder singles_of() {
    if constexpr (is_float_type(T)) {
        return &decode_singles<T>;
    } else {
        return nullptr;
    }
}

void words_to_singles(const unsigned char* src, std::size_t n, std::uint32_t* dst) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = word_single(load32(src + 4 * i));
}

// Channel c starts at c * kStreamTileFrames whatever n is, so n must not exceed kStreamTileFrames
// or reads run into the next channel. Output is interleaved without padding: with 2 channels of 3
// bytes, frame 1 of channel 1 lands at byte (1 * 2 + 1) * 3 = 9.
template <std::size_t Bytes>
void write_frames(const std::uint32_t* tile, std::size_t channels, std::size_t n, std::uint8_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t c = 0; c < channels; ++c, out += Bytes) put_sample<Bytes>(out, tile[c * kStreamTileFrames + k]);
    }
}

// Index picks both the type and its slot, so reordering kTypeAt alone would attach decoders to the
// wrong formats.
template <int... Index>
constexpr StreamKernels make_table(std::integer_sequence<int, Index...>) {
    StreamKernels table{};
    ((table.word[Index] = &decode_words<kTypeAt[Index]>), ...);
    ((table.single[Index] = singles_of<kTypeAt[Index]>()), ...);
    table.wordsToSingles = &words_to_singles;
    // The writer's slot is the sample size in bytes less two.
    table.write[0] = &write_frames<2>;
    table.write[1] = &write_frames<3>;
    table.write[2] = &write_frames<4>;
    return table;
}

constexpr StreamKernels kTable = make_table(std::make_integer_sequence<int, kKernelFormats>{});

}  // namespace

const StreamKernels& generic_kernels() { return kTable; }

}  // namespace krasio::stream
