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
        default:
            return 32;
    }
}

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
    const std::uint64_t modulus = std::uint64_t{1} << bits;
    const std::uint64_t low = raw % modulus;
    return low >= modulus / 2 ? static_cast<std::int64_t>(low) - static_cast<std::int64_t>(modulus)
                              : static_cast<std::int64_t>(low);
}

std::int16_t pcm_of_float(double x) {
    std::int64_t word;
    if (std::isnan(x)) {
        word = 0;
    } else if (x >= 1.0) {
        word = 2147483647;
    } else if (x <= -1.0) {
        word = -2147483647;
    } else {
        word = static_cast<std::int64_t>(std::trunc(x * 2147483647.49999));
    }
    // The upper half of the 32-bit word: floor division by 2^16.
    return static_cast<std::int16_t>(static_cast<std::int64_t>(std::floor(static_cast<double>(word) / 65536.0)));
}

}  // namespace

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
        default:
            return 4;
    }
}

bool is_float(ASIOSampleTypeCode type) {
    return type == ASIOSTFloat32MSB || type == ASIOSTFloat32LSB || type == ASIOSTFloat64MSB ||
           type == ASIOSTFloat64LSB;
}

std::int16_t expected_pcm(ASIOSampleTypeCode type, const unsigned char* sample) {
    const std::size_t size = sample_size(type);
    const std::uint64_t raw = read_unsigned(sample, size, is_big_endian(type));
    if (type == ASIOSTFloat32MSB || type == ASIOSTFloat32LSB) {
        const std::uint32_t bits = static_cast<std::uint32_t>(raw);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return pcm_of_float(value);
    }
    if (type == ASIOSTFloat64MSB || type == ASIOSTFloat64LSB) {
        double value;
        std::memcpy(&value, &raw, sizeof value);
        return pcm_of_float(value);
    }
    const int bits = sample_bits(type);
    const std::int64_t value = sign_extend(raw, bits);
    // The sample's 16 most significant bits, rounded toward minus infinity.
    const std::int64_t scale = std::int64_t{1} << (bits - 16);
    std::int64_t top = value / scale;
    if (value % scale != 0 && value < 0) --top;
    return static_cast<std::int16_t>(top);
}

namespace {

void append_pcm(Bytes& out, std::int16_t sample) {
    const std::uint16_t u = static_cast<std::uint16_t>(sample);
    out.push_back(static_cast<unsigned char>(u & 0xFF));
    out.push_back(static_cast<unsigned char>(u >> 8));
}

}  // namespace

Bytes expected_block(ASIOSampleTypeCode leftType, const Bytes& left) {
    const std::size_t size = sample_size(leftType);
    Bytes out;
    for (std::size_t k = 0; k * size < left.size(); ++k) append_pcm(out, expected_pcm(leftType, &left[k * size]));
    return out;
}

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

Bytes float_sample(ASIOSampleTypeCode type, double value) {
    const bool big = is_big_endian(type);
    return sample_size(type) == 4 ? float32_bytes(static_cast<float>(value), big) : float64_bytes(value, big);
}

std::vector<double> special_float_values(ASIOSampleTypeCode type) {
    const bool single = sample_size(type) == 4;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double denormMin = single ? std::numeric_limits<float>::denorm_min() : std::numeric_limits<double>::denorm_min();
    const double normMin = single ? std::numeric_limits<float>::min() : std::numeric_limits<double>::min();
    const double largest = single ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
    const double belowOne = single ? std::nextafter(1.0f, 0.0f) : std::nextafter(1.0, 0.0);
    const double aboveOne = single ? std::nextafter(1.0f, 2.0f) : std::nextafter(1.0, 2.0);
    std::vector<double> values = {
        0.0,         -0.0,         1.0,      -1.0,      1.5,       -1.5,        0.5,
        -0.5,        nan,          -nan,     inf,       -inf,      denormMin,   -denormMin,
        normMin - denormMin,       belowOne, -belowOne, aboveOne,  -aboveOne,   largest,
        -largest,    1.0 / 32768,  -1.0 / 32768,        1.0 / 65536, -1.0 / 65536, 32767.0 / 32768,
        -32767.0 / 32768,          2.0,      -1e9,
    };
    for (double step : {1.0, 16384.0, 32767.0}) {
        const double x = (65536.0 * step + 0.25) / 2147483647.49999;
        values.push_back(single ? static_cast<float>(x) : x);
        values.push_back(single ? -static_cast<float>(x) : -x);
    }
    return values;
}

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
    std::uniform_real_distribution<double> nearFullScale(-1.25, 1.25);
    std::uniform_int_distribution<std::size_t> pick(0, specials.size() - 1);
    for (std::size_t i = 0; i < n; ++i) {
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
