/*
 * Works out with plain arithmetic, one sample at a time, what a conversion must yield, as the
 * model that tests compare against. A sample's bytes are read into an unsigned number, which
 * becomes a float or a signed integer; the 16-bit sample, the 32-bit word and the output formats
 * are derived from that value, and the block and stream functions join them frame by frame. The
 * rest makes test input: byte encoders, special float values and random samples. Apart from a
 * constant list of types nothing is kept between calls, so random input depends only on the
 * arguments and the generator's state.
 */
#include "sample_reference.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace krasio;

namespace reference {
namespace {

bool is_big_endian(ASIOSampleTypeCode type) {
    switch (type) {
        case ASIOSTInt16MSB:
        case ASIOSTInt24MSB:
        case ASIOSTInt32MSB:
        case ASIOSTFloat32MSB:
        case ASIOSTFloat64MSB:
        case ASIOSTInt32MSB16:
        case ASIOSTInt32MSB18:
        case ASIOSTInt32MSB20:
        case ASIOSTInt32MSB24:
            return true;
        default:
            return false;
    }
}

// Significant bits of the integer types (the sample, not its container).
int sample_bits(ASIOSampleTypeCode type) {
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
        // Only the full 32-bit integers should arrive here: value_of handles the float types
        // before it asks for a width.
        default:
            return 32;
    }
}

// Takes the most significant byte first, so the host's byte order plays no part. Little-endian
// {0x34, 0x12} gives 0x12, then 0x12 * 256 + 0x34 = 0x1234.
std::uint64_t read_unsigned(const unsigned char* p, std::size_t size, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = bigEndian ? p[i] : p[size - 1 - i];
        value = value * 256 + byte;
    }
    return value;
}

// The low `bits` bits of raw as a two's-complement number.
std::int64_t sign_extend(std::uint64_t raw, int bits) {
    // The remainder drops whatever the container holds above the sample. With 16 bits, 0xFFFE is
    // 65534, at least 32768, and becomes 65534 - 65536 = -2. The shift needs bits below 64.
    const std::uint64_t modulus = std::uint64_t{1} << bits;
    const std::uint64_t low = raw % modulus;
    return low >= modulus / 2 ? static_cast<std::int64_t>(low) - static_cast<std::int64_t>(modulus)
                              : static_cast<std::int64_t>(low);
}

// The word of a floating-point sample.
std::int64_t word_of_float(double x) {
    // NaN has to be caught first: it fails both comparisons below, and converting it to an integer
    // is undefined.
    if (std::isnan(x)) return 0;
    if (x >= 1.0) return 2147483647;
    if (x <= -1.0) return -2147483647;
    // Truncation goes toward zero on both sides: 0.5 gives 1073741823.75 and so 0x3FFFFFFF, -0.5
    // gives -1073741823. With the symmetric limits above, -2^31 does not occur.
    return static_cast<std::int64_t>(std::trunc(x * 2147483647.49999));
}

// Two roundings in different directions: the word is truncated toward zero, its upper half taken
// by floor. For -0.5 the word -1073741823 divided by 65536 is just above -16384, and the sample is
// -16384.
std::int16_t pcm_of_float(double x) {
    // The upper half of the 32-bit word: floor division by 2^16.
    return static_cast<std::int16_t>(
        static_cast<std::int64_t>(std::floor(static_cast<double>(word_of_float(x)) / 65536.0)));
}

}  // namespace

// Built on the first call and then shared, so the reference stays valid for the caller. Pairing
// the 18 types with each other gives 324 pairs.
const std::vector<ASIOSampleTypeCode>& convertible_types() {
    static const std::vector<ASIOSampleTypeCode> types = {
        ASIOSTInt16MSB,   ASIOSTInt24MSB,   ASIOSTInt32MSB,   ASIOSTFloat32MSB, ASIOSTFloat64MSB, ASIOSTInt32MSB16,
        ASIOSTInt32MSB18, ASIOSTInt32MSB20, ASIOSTInt32MSB24, ASIOSTInt16LSB,   ASIOSTInt24LSB,   ASIOSTInt32LSB,
        ASIOSTFloat32LSB, ASIOSTFloat64LSB, ASIOSTInt32LSB16, ASIOSTInt32LSB18, ASIOSTInt32LSB20, ASIOSTInt32LSB24,
    };
    return types;
}

std::string type_name(ASIOSampleTypeCode type) {
    switch (type) {
        case ASIOSTInt16MSB: return "Int16MSB";
        case ASIOSTInt24MSB: return "Int24MSB";
        case ASIOSTInt32MSB: return "Int32MSB";
        case ASIOSTFloat32MSB: return "Float32MSB";
        case ASIOSTFloat64MSB: return "Float64MSB";
        case ASIOSTInt32MSB16: return "Int32MSB16";
        case ASIOSTInt32MSB18: return "Int32MSB18";
        case ASIOSTInt32MSB20: return "Int32MSB20";
        case ASIOSTInt32MSB24: return "Int32MSB24";
        case ASIOSTInt16LSB: return "Int16LSB";
        case ASIOSTInt24LSB: return "Int24LSB";
        case ASIOSTInt32LSB: return "Int32LSB";
        case ASIOSTFloat32LSB: return "Float32LSB";
        case ASIOSTFloat64LSB: return "Float64LSB";
        case ASIOSTInt32LSB16: return "Int32LSB16";
        case ASIOSTInt32LSB18: return "Int32LSB18";
        case ASIOSTInt32LSB20: return "Int32LSB20";
        case ASIOSTInt32LSB24: return "Int32LSB24";
        default: return "Type" + std::to_string(type);
    }
}

std::size_t sample_size(ASIOSampleTypeCode type) {
    switch (type) {
        case ASIOSTInt16MSB:
        case ASIOSTInt16LSB:
            return 2;
        case ASIOSTInt24MSB:
        case ASIOSTInt24LSB:
            return 3;
        case ASIOSTFloat64MSB:
        case ASIOSTFloat64LSB:
            return 8;
        // Codes that cannot be converted also get 4 here, not 0, so callers must pass convertible
        // types.
        default:
            return 4;
    }
}

bool is_float(ASIOSampleTypeCode type) {
    return type == ASIOSTFloat32MSB || type == ASIOSTFloat32LSB || type == ASIOSTFloat64MSB ||
           type == ASIOSTFloat64LSB;
}

namespace {

// A sample as the value its type describes: a float, or a signed integer
// of `bits` significant bits.
struct Value {
    // Tells which members count: x when true, integer and bits when false.
    bool isFloat = false;
    double x = 0;
    std::int64_t integer = 0;
    int bits = 0;
};

// Reads sample_size(type) bytes, which the caller must provide.
Value value_of(ASIOSampleTypeCode type, const unsigned char* sample) {
    const std::uint64_t raw = read_unsigned(sample, sample_size(type), is_big_endian(type));
    Value v;
    if (type == ASIOSTFloat32MSB || type == ASIOSTFloat32LSB) {
        const std::uint32_t bits = static_cast<std::uint32_t>(raw);
        float f;
        // The bit pattern is copied, not converted; widening the single to double afterwards is
        // exact.
        std::memcpy(&f, &bits, sizeof f);
        v.isFloat = true;
        v.x = f;
    } else if (type == ASIOSTFloat64MSB || type == ASIOSTFloat64LSB) {
        v.isFloat = true;
        std::memcpy(&v.x, &raw, sizeof v.x);
    } else {
        v.bits = sample_bits(type);
        v.integer = sign_extend(raw, v.bits);
    }
    return v;
}

}  // namespace

std::int16_t expected_pcm(ASIOSampleTypeCode type, const unsigned char* sample) {
    const Value v = value_of(type, sample);
    if (v.isFloat) return pcm_of_float(v.x);
    // The sample's 16 most significant bits, rounded toward minus infinity.
    const std::int64_t scale = std::int64_t{1} << (v.bits - 16);
    std::int64_t top = v.integer / scale;
    // Integer division truncates toward zero, so an inexact negative result is lowered by one. The
    // 24-bit sample -1 has scale 256: -1 / 256 is 0 with remainder -1, and the result is -1. For
    // 16 bits the scale is 1 and nothing is lost.
    if (v.integer % scale != 0 && v.integer < 0) --top;
    return static_cast<std::int16_t>(top);
}

std::int32_t expected_word(ASIOSampleTypeCode type, const unsigned char* sample) {
    const Value v = value_of(type, sample);
    if (v.isFloat) return static_cast<std::int32_t>(word_of_float(v.x));
    // Moves the sample to the top of the word. For 18 bits the factor is 2^14, and the lowest
    // sample, -131072, gives exactly -2^31, which still fits.
    return static_cast<std::int32_t>(v.integer * (std::int64_t{1} << (32 - v.bits)));
}

namespace {

// A single for the Float32 output: NaN +0.0, an infinity +-1.0.
float kept_single(float f) {
    if (std::isnan(f)) return 0.0f;
    if (std::isinf(f)) return f > 0 ? 1.0f : -1.0f;
    return f;
}

}  // namespace

Bytes expected_output(ASIOSampleTypeCode type, const unsigned char* sample, OutputFormat format) {
    if (format == OutputFormat::Float32) {
        // Float input bypasses the word, which would limit and truncate it. Integers go through
        // the word: a 16-bit 0x4000 is 0x40000000, times 2^-31 is 0.5.
        const Value v = value_of(type, sample);
        // Float32 input exactly, Float64 to nearest (ties to even); integer
        // words exact in double, then one rounding to single.
        const float f = v.isFloat ? static_cast<float>(v.x)
                                  : static_cast<float>(std::ldexp(static_cast<double>(expected_word(type, sample)), -31));
        return float32_bytes(kept_single(f), false);
    }
    const std::int64_t word = expected_word(type, sample);
    const std::size_t bytes = format == OutputFormat::Int16 ? 2 : format == OutputFormat::Int24 ? 3 : 4;
    // The upper bytes: floor division by 2^(32 - 8 * bytes).
    const std::int64_t scale = std::int64_t{1} << (32 - 8 * bytes);
    std::int64_t top = word / scale;
    // Lowers inexact negative results as expected_pcm does. With 4 bytes the scale is 1 and the
    // word passes unchanged.
    if (word % scale != 0 && word < 0) --top;
    // The cast keeps the two's-complement bits, of which int_bytes takes the low ones: -1 in Int24
    // becomes FF FF FF.
    return int_bytes(static_cast<std::uint64_t>(top), bytes, false);
}

// Interleaves the channels, frame by frame, in the order of types. The first buffer sets the
// number of frames, so buffers needs one entry per type, each with at least as many samples.
Bytes expected_stream(const std::vector<ASIOSampleTypeCode>& types, const std::vector<const Bytes*>& buffers,
                      OutputFormat format) {
    Bytes out;
    if (types.empty()) return out;
    const std::size_t frames = buffers[0]->size() / sample_size(types[0]);
    for (std::size_t k = 0; k < frames; ++k) {
        for (std::size_t c = 0; c < types.size(); ++c) {
            const Bytes sample = expected_output(types[c], buffers[c]->data() + k * sample_size(types[c]), format);
            out.insert(out.end(), sample.begin(), sample.end());
        }
    }
    return out;
}

namespace {

// Writes the low byte first on any host: -2 is 0xFFFE and becomes FE FF.
void append_pcm(Bytes& out, std::int16_t sample) {
    const std::uint16_t u = static_cast<std::uint16_t>(sample);
    out.push_back(static_cast<unsigned char>(u & 0xFF));
    out.push_back(static_cast<unsigned char>(u >> 8));
}

}  // namespace

// The buffer must hold whole samples, since the loop runs as long as a sample starts inside it.
Bytes expected_block(ASIOSampleTypeCode leftType, const Bytes& left) {
    const std::size_t size = sample_size(leftType);
    Bytes out;
    for (std::size_t k = 0; k * size < left.size(); ++k) append_pcm(out, expected_pcm(leftType, &left[k * size]));
    return out;
}

// The left buffer sets the number of frames, and the right must hold as many samples. Each side
// steps by its own size: with Int16 and Int32, frame 3 starts at byte 6 on the left and byte 12 on
// the right.
Bytes expected_block(ASIOSampleTypeCode leftType, const Bytes& left, ASIOSampleTypeCode rightType,
                     const Bytes& right) {
    const std::size_t leftSize = sample_size(leftType);
    const std::size_t rightSize = sample_size(rightType);
    Bytes out;
    for (std::size_t k = 0; k * leftSize < left.size(); ++k) {
        append_pcm(out, expected_pcm(leftType, &left[k * leftSize]));
        append_pcm(out, expected_pcm(rightType, &right[k * rightSize]));
    }
    return out;
}

// Bytes of value above size are dropped, and size may be at most 8. For 0x123456 in 3 bytes,
// big-endian gives 12 34 56 and little-endian 56 34 12.
Bytes int_bytes(std::uint64_t value, std::size_t size, bool bigEndian) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
        out[bigEndian ? size - 1 - i : i] = byte;
    }
    return out;
}

Bytes float32_bytes(float value, bool bigEndian) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return int_bytes(bits, 4, bigEndian);
}

Bytes float64_bytes(double value, bool bigEndian) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return int_bytes(bits, 8, bigEndian);
}

// For float types only: the size alone chooses between single and double.
Bytes float_sample(ASIOSampleTypeCode type, double value) {
    const bool big = is_big_endian(type);
    return sample_size(type) == 4 ? float32_bytes(static_cast<float>(value), big) : float64_bytes(value, big);
}

std::vector<double> special_float_values(ASIOSampleTypeCode type) {
    // The limits and the neighbours of 1.0 come from the type's own precision. The double just
    // below 1.0 would round to 1.0 as a single and no longer test the limit.
    const bool single = sample_size(type) == 4;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double denormMin = single ? std::numeric_limits<float>::denorm_min() : std::numeric_limits<double>::denorm_min();
    const double normMin = single ? std::numeric_limits<float>::min() : std::numeric_limits<double>::min();
    const double largest = single ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
    const double belowOne = single ? std::nextafter(1.0f, 0.0f) : std::nextafter(1.0, 0.0);
    const double aboveOne = single ? std::nextafter(1.0f, 2.0f) : std::nextafter(1.0, 2.0);
    // normMin - denormMin is the largest denormal. 1/32768 is one step of a 16-bit sample and
    // 1/65536 half a step.
    std::vector<double> values = {
        0.0,         -0.0,         1.0,      -1.0,      1.5,       -1.5,        0.5,
        -0.5,        nan,          -nan,     inf,       -inf,      denormMin,   -denormMin,
        normMin - denormMin,       belowOne, -belowOne, aboveOne,  -aboveOne,   largest,
        -largest,    1.0 / 32768,  -1.0 / 32768,        1.0 / 65536, -1.0 / 65536, 32767.0 / 32768,
        -32767.0 / 32768,          2.0,      -1e9,
    };
    for (double step : {1.0, 16384.0, 32767.0}) {
        // Aims a quarter beyond a multiple of 65536, where the 16-bit sample changes. For step 1
        // the negative product is -65536.25: truncated to -65536 it gives sample -1, while
        // rounding down to -65537 would give -2.
        const double x = (65536.0 * step + 0.25) / 2147483647.49999;
        values.push_back(single ? static_cast<float>(x) : x);
        values.push_back(single ? -static_cast<float>(x) : -x);
    }
    return values;
}

// Advances the caller's generator, so the samples depend on the calls made before. Integer types
// take raw bytes, as each bit pattern is a valid sample.
Bytes random_samples(ASIOSampleTypeCode type, std::size_t n, std::mt19937& rng) {
    const std::size_t size = sample_size(type);
    Bytes out;
    out.reserve(n * size);
    std::uniform_int_distribution<int> byte(0, 255);
    if (!is_float(type)) {
        for (std::size_t i = 0; i < n * size; ++i) out.push_back(static_cast<unsigned char>(byte(rng)));
        return out;
    }
    const std::vector<double> specials = special_float_values(type);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_real_distribution<double> inRange(-1.0, 1.0);
    // Reaches past full scale so that the limits at +-1.0 are exercised.
    std::uniform_real_distribution<double> nearFullScale(-1.25, 1.25);
    std::uniform_int_distribution<std::size_t> pick(0, specials.size() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        // Of ten draws, on average five are in range, two near full scale, two special values and
        // one raw bytes, which can form any bit pattern, NaNs included.
        const int k = kind(rng);
        Bytes sample;
        if (k < 5) {
            sample = float_sample(type, inRange(rng));
        } else if (k < 7) {
            sample = float_sample(type, nearFullScale(rng));
        } else if (k < 9) {
            sample = float_sample(type, specials[pick(rng)]);
        } else {
            for (std::size_t b = 0; b < size; ++b) sample.push_back(static_cast<unsigned char>(byte(rng)));
        }
        out.insert(out.end(), sample.begin(), sample.end());
    }
    return out;
}

}  // namespace reference
