#include "wav_format.h"

namespace krrec {
namespace {

void put_tag(unsigned char* at, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(tag[i]);
}

void put_u16(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put_u32(unsigned char* at, std::uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

}  // namespace

std::uint32_t wav_max_data_bytes(unsigned channels) {
    const std::uint32_t frameBytes = 2u * (channels > 0 ? channels : 1u);
    const std::uint32_t room = 0xFFFFFFFFu - (kWavHeaderBytes - 8);  // the RIFF size counts all but 8 bytes
    return room - room % frameBytes;
}

std::array<unsigned char, kWavHeaderBytes> wav_header(unsigned rate, unsigned channels, std::uint32_t dataBytes) {
    std::array<unsigned char, kWavHeaderBytes> h{};
    const std::uint32_t blockAlign = 2u * channels;
    put_tag(&h[0], "RIFF");
    put_u32(&h[4], static_cast<std::uint32_t>(kWavHeaderBytes - 8) + dataBytes);
    put_tag(&h[8], "WAVE");
    put_tag(&h[12], "fmt ");
    put_u32(&h[16], 16);  // size of the PCM format record
    put_u16(&h[20], 1);   // PCM
    put_u16(&h[22], channels);
    put_u32(&h[24], rate);
    put_u32(&h[28], rate * blockAlign);  // bytes per second
    put_u16(&h[32], blockAlign);
    put_u16(&h[34], 16);  // bits per sample
    put_tag(&h[36], "data");
    put_u32(&h[40], dataBytes);
    return h;
}

}  // namespace krrec
