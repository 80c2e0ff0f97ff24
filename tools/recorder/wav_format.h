// The header of a RIFF/WAVE file as the recorder writes it, and when it
// becomes an RF64 file.
//
// 16-bit mono or stereo has the plain PCM format record; more channels or
// another sample format have WAVE_FORMAT_EXTENSIBLE (valid bits as the
// container, channel mask 0, sub-format PCM or IEEE float; float files add
// a `fact` chunk). A file that may pass 4 GiB reserves room for the RF64
// size record: a `JUNK` chunk right after "WAVE", which becomes `ds64`
// (and "RIFF" becomes "RF64", its 32-bit sizes 0xFFFFFFFF) once the RIFF
// size no longer fits in 32 bits, as EBU Tech 3306 describes. The header is
// of fixed size for a layout, so it can be rewritten in place at any time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sample_format.h"

namespace krrec {

// The plain 16-bit PCM header of a file with no RF64 reserve.
constexpr std::size_t kWavHeaderBytes = 44;
// The largest header: RIFF, JUNK/ds64, the extensible format, fact, data.
constexpr std::size_t kMaxWavHeaderBytes = 12 + 36 + 48 + 12 + 8;
// The largest RIFF size a 32-bit field holds; past it the file is RF64.
constexpr std::uint64_t kRiffSizeLimit = 0xFFFFFFFFull;

struct WavLayout {
    unsigned rate = 48000;
    unsigned channels = 2;
    SampleFormat format = SampleFormat::Int16;
    bool rf64Reserve = false;  // room for the ds64 record: the file may grow past 4 GiB
};

// Bytes of one frame.
std::size_t wav_frame_bytes(const WavLayout& layout);
// Whether the layout has the plain PCM format record (16-bit, 1 or 2 channels).
bool wav_is_plain(const WavLayout& layout);
// Bytes of the header before the samples.
std::size_t wav_header_bytes(const WavLayout& layout);
// The RIFF size of a file with `dataBytes` bytes of samples (the pad byte
// of an odd data chunk included).
std::uint64_t wav_riff_size(const WavLayout& layout, std::uint64_t dataBytes);
// The most data a file without the RF64 reserve holds (whole frames) when
// its RIFF size may reach `riffLimit`.
std::uint64_t wav_max_data_bytes(const WavLayout& layout, std::uint64_t riffLimit = kRiffSizeLimit);

struct WavHeader {
    std::array<unsigned char, kMaxWavHeaderBytes> bytes{};
    std::size_t size = 0;
    bool rf64 = false;  // written as RF64 with its ds64 record
};

// The header for `dataBytes` bytes of interleaved little-endian samples.
// With the reserve, a RIFF size beyond riffLimit makes it RF64 (the limit
// is lowered by tests only).
WavHeader wav_header(const WavLayout& layout, std::uint64_t dataBytes, std::uint64_t riffLimit = kRiffSizeLimit);

}  // namespace krrec
