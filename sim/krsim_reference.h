// The simulated driver's documented signal formulas and sample encodings
// (krsim.h, Signal generator), written out plainly for tests that predict
// the bytes the driver generates. C++ only; independent of the driver's own
// generator code.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "krsim.h"

namespace krsim::reference {

// Bytes per sample of a type code, as createBuffers allocates them.
inline int bytes_per_sample(long type) {
    switch (type) {
    case 0: case 16: return 2;
    case 1: case 17: return 3;
    case 2: case 3: case 8: case 9: case 10: case 11:
    case 18: case 19: case 24: case 25: case 26: case 27: return 4;
    case 4: case 20: return 8;
    case 32: case 33: case 40: return 1;
    default: return 8;
    }
}

inline bool is_big_endian(long type) { return (type >= 0 && type <= 4) || (type >= 8 && type <= 11); }
inline bool is_float32(long type) { return type == 3 || type == 19; }
inline bool is_float64(long type) { return type == 4 || type == 20; }

// Significant bits of an integer sample; 0 for floats, DSD and unknown codes.
inline int sample_bits(long type) {
    switch (type) {
    case 0: case 16: case 8: case 24: return 16;
    case 9: case 25: return 18;
    case 10: case 26: return 20;
    case 1: case 17: case 11: case 27: return 24;
    case 2: case 18: return 32;
    default: return 0;
    }
}

// x(p) of a sine or ramp; p is the sample position.
inline double signal_value(const KrSimSignal& s, double rate, long long p) {
    const double pi = 3.141592653589793;
    const double position = static_cast<double>(p);
    if (s.kind == KRSIM_SIGNAL_SINE) return s.amplitude * std::sin(2 * pi * s.frequency * position / rate + s.phase);
    if (s.kind == KRSIM_SIGNAL_RAMP) {
        const double v = s.start + s.step * position;
        return v - 2 * std::floor((v + 1) / 2);
    }
    return 0.0;
}

// The integer an integer type stores for x.
inline long long quantized(double x, int bits) {
    if (x != x) return 0;
    const long long top = (1LL << (bits - 1)) - 1;
    const double rounded = std::round(x * static_cast<double>(top));
    if (rounded >= static_cast<double>(top)) return top;
    if (rounded <= static_cast<double>(-top - 1)) return -top - 1;
    return static_cast<long long>(rounded);
}

// The bytes of one sample of `type` holding x.
inline std::vector<unsigned char> encode(long type, double x) {
    const int n = bytes_per_sample(type);
    std::uint64_t word = 0;
    if (is_float32(type)) {
        const float f = static_cast<float>(x);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        word = bits;
    } else if (is_float64(type)) {
        std::memcpy(&word, &x, 8);
    } else if (sample_bits(type) != 0) {
        word = static_cast<std::uint64_t>(quantized(x, sample_bits(type)));  // sign-extended
    }
    std::vector<unsigned char> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const unsigned char byte = static_cast<unsigned char>((word >> (8 * i)) & 0xFF);
        out[static_cast<std::size_t>(is_big_endian(type) ? n - 1 - i : i)] = byte;
    }
    return out;
}

// The bytes a switch writes for `frames` samples from position p on.
inline std::vector<unsigned char> block(const KrSimSignal& s, long type, double rate, long long p, long frames) {
    const std::size_t n = static_cast<std::size_t>(bytes_per_sample(type));
    std::vector<unsigned char> out;
    out.reserve(n * static_cast<std::size_t>(frames));
    for (long k = 0; k < frames; ++k) {
        if (s.kind == KRSIM_SIGNAL_BYTES) {
            for (std::size_t j = 0; j < n; ++j) {
                const long long at = (p + k) * static_cast<long long>(n) + static_cast<long long>(j);
                out.push_back(s.pattern[at % s.patternLength]);
            }
        } else if (s.kind == KRSIM_SIGNAL_SINE || s.kind == KRSIM_SIGNAL_RAMP) {
            const std::vector<unsigned char> sample = encode(type, signal_value(s, rate, p + k));
            out.insert(out.end(), sample.begin(), sample.end());
        } else {
            out.insert(out.end(), n, 0);
        }
    }
    return out;
}

// Signals for tests.
inline KrSimSignal sine(double frequency, double amplitude, double phase = 0.0) {
    KrSimSignal s{};
    s.kind = KRSIM_SIGNAL_SINE;
    s.frequency = frequency;
    s.amplitude = amplitude;
    s.phase = phase;
    s.patternLength = 1;
    return s;
}

inline KrSimSignal ramp(double start, double step) {
    KrSimSignal s{};
    s.kind = KRSIM_SIGNAL_RAMP;
    s.start = start;
    s.step = step;
    s.patternLength = 1;
    return s;
}

inline KrSimSignal pattern(const std::vector<unsigned char>& bytes) {
    KrSimSignal s{};
    s.kind = KRSIM_SIGNAL_BYTES;
    s.patternLength = static_cast<long>(bytes.size());
    std::memcpy(s.pattern, bytes.data(), bytes.size());
    return s;
}

// ChannelTones: input `channel` (from 0) carries a sine of base * (c + 1) Hz,
// amplitude 0.5, phase 0.
inline KrSimSignal channel_tone(long channel, double base = KRSIM_CHANNEL_TONE_BASE) {
    return sine(base * static_cast<double>(channel + 1), 0.5);
}

// x of that tone at sample position p (frame p since the start).
inline double channel_tone_value(long channel, double rate, long long p, double base = KRSIM_CHANNEL_TONE_BASE) {
    return signal_value(channel_tone(channel, base), rate, p);
}

// The bytes the driver writes for frame p of input `channel` in `type`.
inline std::vector<unsigned char> channel_tone_sample(long type, long channel, double rate, long long p,
                                                      double base = KRSIM_CHANNEL_TONE_BASE) {
    return encode(type, channel_tone_value(channel, rate, p, base));
}

}  // namespace krsim::reference
