/*
 * Turns a signal description and an absolute sample position into the bytes of a channel's buffer.
 * For sines and ramps, generate computes each sample with signal_value and passes it to
 * encode_sample, which quantizes integer types, keeps float types as they are and writes the bytes
 * in the type's order. Byte patterns skip the encoding and are copied raw; other kinds give zeros.
 * No state is kept between calls, so consecutive blocks join without a seam as long as the caller
 * advances position by the frames it generated.
 */
#include "generator.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "asio/asio.h"
#include "buffers.h"

namespace krsim {
namespace {

using namespace krasio;

constexpr double kPi = 3.141592653589793;

// Significant bits of an integer type's sample, 0 for the others.
int integer_bits(long type) {
    switch (type) {
    case ASIOSTInt16LSB:
    case ASIOSTInt16MSB:
    case ASIOSTInt32LSB16:
    case ASIOSTInt32MSB16:
        return 16;
    case ASIOSTInt32LSB18:
    case ASIOSTInt32MSB18:
        return 18;
    case ASIOSTInt32LSB20:
    case ASIOSTInt32MSB20:
        return 20;
    case ASIOSTInt24LSB:
    case ASIOSTInt24MSB:
    case ASIOSTInt32LSB24:
    case ASIOSTInt32MSB24:
        return 24;
    case ASIOSTInt32LSB:
    case ASIOSTInt32MSB:
        return 32;
    default:
        return 0;
    }
}

// Relies on the numeric values of the ASIO type codes: 0 to 4 are the packed integer and float MSB
// types, 8 to 11 the MSB types aligned in 32 bits.
bool big_endian(long type) { return (type >= 0 && type <= 4) || (type >= 8 && type <= 11); }

// round(x * (2^(bits-1) - 1)), halves away from zero, clamped; NaN gives 0.
std::int64_t quantize(double x, int bits) {
    if (std::isnan(x)) return 0;
    // With 16 bits full is 32767, so 1.0 gives 32767 and -1.0 gives -32767; -32768 is reached only
    // by x below -1.
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    double value = std::round(x * full);
    if (value > full) value = full;
    if (value < -full - 1.0) value = -full - 1.0;
    return static_cast<std::int64_t>(value);
}

// The low `bytes` bytes of v in the type's byte order.
void store(std::uint64_t v, int bytes, bool bigEndian, unsigned char* out) {
    for (int i = 0; i < bytes; ++i) {
        const unsigned char byte = static_cast<unsigned char>(v >> (8 * i));
        out[bigEndian ? bytes - 1 - i : i] = byte;
    }
}

}  // namespace

void encode_sample(long type, double x, unsigned char* out) {
    const int bytes = sample_bytes(type);
    const bool bigEndian = big_endian(type);
    if (type == ASIOSTFloat32LSB || type == ASIOSTFloat32MSB) {
        // Float samples are not clamped, so an amplitude above 1 reaches the host unchanged.
        const float f = static_cast<float>(x);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        store(bits, 4, bigEndian, out);
        return;
    }
    if (type == ASIOSTFloat64LSB || type == ASIOSTFloat64MSB) {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        store(bits, 8, bigEndian, out);
        return;
    }
    // For example, -0.5 as ASIOSTInt32LSB16 scales to -16383.5, rounds to -16384 and is stored as
    // 00 C0 FF FF.
    const int bits = integer_bits(type);
    if (bits == 0) {
        std::memset(out, 0, static_cast<std::size_t>(bytes));
        return;
    }
    // Two's complement of the value, sign-extended to the full width; the
    // aligned containers thus hold the sample in their low bits.
    store(static_cast<std::uint64_t>(quantize(x, bits)), bytes, bigEndian, out);
}

double signal_value(const KrSimSignal& signal, double rate, unsigned long long position) {
    const double p = static_cast<double>(position);
    switch (signal.kind) {
    case KRSIM_SIGNAL_SINE:
        return signal.amplitude * std::sin(2 * kPi * signal.frequency * p / rate + signal.phase);
    case KRSIM_SIGNAL_RAMP: {
        const double v = signal.start + signal.step * p;
        // Wraps v into -1 up to but not including 1: 1.25 becomes -0.75, and 1 becomes -1.
        return v - 2 * std::floor((v + 1) / 2);
    }
    default:
        return 0.0;
    }
}

void generate(const KrSimSignal& signal, long type, double rate, unsigned long long position, long frames,
              unsigned char* out) {
    const std::size_t bytes = static_cast<std::size_t>(sample_bytes(type));
    const std::size_t total = bytes * static_cast<std::size_t>(frames);
    switch (signal.kind) {
    case KRSIM_SIGNAL_SINE:
    case KRSIM_SIGNAL_RAMP:
        for (long k = 0; k < frames; ++k)
            encode_sample(type, signal_value(signal, rate, position + static_cast<unsigned long long>(k)),
                          out + bytes * static_cast<std::size_t>(k));
        return;
    case KRSIM_SIGNAL_BYTES: {
        const unsigned long long length = static_cast<unsigned long long>(signal.patternLength);
        // Pattern offset of the first byte, position * bytes modulo length. Reducing both factors
        // first keeps the product small at large positions. With length 5, 3-byte samples and
        // position 7 it is 2 * 3 % 5 = 1, the same as 21 % 5. The length must not be zero.
        unsigned long long at = (position % length) * (bytes % length) % length;
        for (std::size_t j = 0; j < total; ++j) {
            out[j] = signal.pattern[at];
            if (++at == length) at = 0;
        }
        return;
    }
    default:
        std::memset(out, 0, total);
        return;
    }
}

}  // namespace krsim
