// The canonical 44-byte header of a 16-bit PCM RIFF/WAVE file.
#pragma once

#include <array>
#include <cstdint>

namespace krrec {

constexpr std::size_t kWavHeaderBytes = 44;

// The largest data chunk a RIFF size field can describe, in whole frames of
// `channels` 16-bit samples.
std::uint32_t wav_max_data_bytes(unsigned channels);

// Header for `dataBytes` bytes of interleaved signed 16-bit little-endian
// samples, `channels` per frame, at `rate` frames per second.
std::array<unsigned char, kWavHeaderBytes> wav_header(unsigned rate, unsigned channels, std::uint32_t dataBytes);

}  // namespace krrec
