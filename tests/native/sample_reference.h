// An independent, deliberately plain model of what the capture path must
// produce: each sample is read as the value its type describes and turned
// into the expected 16-bit PCM sample directly, without the 32-bit words,
// byte-order classes or kernels of the real code. Plus the sample data the
// tests feed to both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "asio/sample_types.h"
#include "capture/stream_convert.h"

namespace reference {

using Bytes = std::vector<unsigned char>;

// Every type the capture path converts, in code order.
const std::vector<krasio::ASIOSampleTypeCode>& convertible_types();

// Short name of a type for test names ("Int24LSB", "Float64MSB", ...).
std::string type_name(krasio::ASIOSampleTypeCode type);

// Bytes per sample, as the type's name says.
std::size_t sample_size(krasio::ASIOSampleTypeCode type);

bool is_float(krasio::ASIOSampleTypeCode type);

// The PCM sample one sample of the type must give.
std::int16_t expected_pcm(krasio::ASIOSampleTypeCode type, const unsigned char* sample);

// The 32-bit word the rule makes of one sample: integers left-justified in
// the signed 32-bit range, floats scaled by the full-scale factor, saturated
// to +-(2^31 - 1) and truncated, NaN 0. Its upper half is expected_pcm.
std::int32_t expected_word(krasio::ASIOSampleTypeCode type, const unsigned char* sample);

// The bytes one sample of the type must give in a stream output format.
Bytes expected_output(krasio::ASIOSampleTypeCode type, const unsigned char* sample, krasio::OutputFormat format);

// Expected block of a stream: frame by frame, channel c's sample from
// buffers[c] (of type types[c]), in the output format.
Bytes expected_stream(const std::vector<krasio::ASIOSampleTypeCode>& types, const std::vector<const Bytes*>& buffers,
                      krasio::OutputFormat format);

// Expected PCM block of whole buffers: mono (right empty) or stereo frames.
Bytes expected_block(krasio::ASIOSampleTypeCode leftType, const Bytes& left);
Bytes expected_block(krasio::ASIOSampleTypeCode leftType, const Bytes& left, krasio::ASIOSampleTypeCode rightType,
                     const Bytes& right);

// Encodings of single samples.
Bytes int_bytes(std::uint64_t value, std::size_t size, bool bigEndian);
Bytes float32_bytes(float value, bool bigEndian);
Bytes float64_bytes(double value, bool bigEndian);
// A floating-point sample of the type (Float32/Float64, either order).
Bytes float_sample(krasio::ASIOSampleTypeCode type, double value);

// Floating-point values that exercise the edges of the conversion: zeros,
// full scale, beyond full scale, NaN, infinities, denormals, the neighbours
// of +-1.0 (computed in the precision of the type), and values whose scaled
// product lies a quarter above a multiple of 2^16 in magnitude, where the
// exact factor and truncation toward zero decide the 16-bit result.
std::vector<double> special_float_values(krasio::ASIOSampleTypeCode type);

// n random samples of the type: random bytes for the integer types; for the
// floats a mix of in-range values, values a little beyond full scale, special
// values and random bit patterns.
Bytes random_samples(krasio::ASIOSampleTypeCode type, std::size_t n, std::mt19937& rng);

}  // namespace reference
