// The stream kernels one sample at a time.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "capture/stream_kernels.h"
#include "capture/stream_samples.h"

namespace krasio::stream {
namespace {

template <ASIOSampleTypeCode T>
void decode_words(const unsigned char* src, std::size_t n, std::uint32_t* dst) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = sample_word<T>(src + i * bytes_per_sample(T));
}

template <ASIOSampleTypeCode T>
void decode_singles(const unsigned char* src, std::size_t n, std::uint32_t* dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = src + i * bytes_per_sample(T);
        if constexpr (is_float_type(T)) {
            dst[i] = sample_single<T>(p);
        } else {
            dst[i] = word_single(sample_word<T>(p));
        }
    }
}

template <std::size_t Bytes>
void write_frames(const unsigned char* const* rows, std::size_t channels, std::size_t n, std::uint8_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t c = 0; c < channels; ++c, out += Bytes) put_sample<Bytes>(out, load32(rows[c] + 4 * k));
    }
}

template <int... Index>
constexpr StreamKernels make_table(std::integer_sequence<int, Index...>) {
    StreamKernels table{};
    table.step = 1;
    ((table.word[Index] = &decode_words<kKernelTypes[Index]>), ...);
    ((table.single[Index] = &decode_singles<kKernelTypes[Index]>), ...);
    table.write[0] = &write_frames<2>;
    table.write[1] = &write_frames<3>;
    table.write[2] = &write_frames<4>;
    return table;
}

constexpr StreamKernels kTable = make_table(std::make_integer_sequence<int, kKernelFormats>{});

}  // namespace

const StreamKernels& generic_kernels() { return kTable; }

}  // namespace krasio::stream
