/*
 * Builds a WAV or RF64 header in memory for a given layout and data size, and works out how much
 * data fits under a size limit. The header's length depends on the layout alone, never on the data
 * size, so a header with final sizes can replace an earlier one without moving the samples.
 * wav_header_bytes and wav_header must therefore agree on every chunk: a change to one needs the
 * same change in the other.
 */
#include "wav_format.h"

namespace krrec {
namespace {

// Appends fields at a moving pointer, low byte first as RIFF requires. It checks no bounds, so the
// target must have room for all that is written.
class Out {
public:
    explicit Out(unsigned char* at) : at_(at) {}
    // The array type admits only four-character literals; their terminating null is not written.
    void tag(const char (&text)[5]) {
        for (int i = 0; i < 4; ++i) *at_++ = static_cast<unsigned char>(text[i]);
    }
    // Writes the low 16 bits only; higher bits of the value are discarded.
    void u16(std::uint32_t value) {
        *at_++ = static_cast<unsigned char>(value & 0xFF);
        *at_++ = static_cast<unsigned char>((value >> 8) & 0xFF);
    }
    void u32(std::uint32_t value) {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    void u64(std::uint64_t value) {
        u32(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
        u32(static_cast<std::uint32_t>(value >> 32));
    }
    void zeros(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) *at_++ = 0;
    }
    void bytes(const unsigned char* from, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) *at_++ = from[i];
    }

private:
    unsigned char* at_;
};

constexpr std::uint32_t kFormatPcm = 1;
constexpr std::uint32_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kDs64Bytes = 28;  // riff size, data size, sample count, table length (no table)
// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT: the format tag in the GUID's
// first two bytes, then the fixed tail 0000-0010-8000-00AA00389B71.
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool has_fact(const WavLayout& layout) { return layout.format == SampleFormat::Float32; }

}  // namespace

std::size_t wav_frame_bytes(const WavLayout& layout) {
    // Zero channels count as one, which keeps the frame size from becoming a zero divisor.
    return sample_bytes(layout.format) * (layout.channels > 0 ? layout.channels : 1u);
}

bool wav_is_plain(const WavLayout& layout) { return layout.format == SampleFormat::Int16 && layout.channels <= 2; }

std::size_t wav_header_bytes(const WavLayout& layout) {
    // 12 bytes for the RIFF id, size and WAVE, then the fmt chunk with its 8-byte head (16 or 40
    // bytes of content), then the head of the data chunk. A plain layout takes 44 bytes, or 80
    // with the RF64 reserve.
    std::size_t bytes = 12 + (wav_is_plain(layout) ? 24 : 48) + 8;
    if (layout.rf64Reserve) bytes += 8 + kDs64Bytes;
    if (has_fact(layout)) bytes += 12;
    return bytes;
}

std::uint64_t wav_riff_size(const WavLayout& layout, std::uint64_t dataBytes) {
    // The RIFF size leaves out its own id and size field, hence the 8, but includes the pad byte
    // after odd data.
    return wav_header_bytes(layout) - 8 + dataBytes + (dataBytes & 1u);
}

std::uint64_t wav_max_data_bytes(const WavLayout& layout, std::uint64_t riffLimit) {
    const std::uint64_t frameBytes = wav_frame_bytes(layout);
    const std::uint64_t fixed = wav_header_bytes(layout) - 8;
    if (riffLimit <= fixed) return 0;
    const std::uint64_t room = riffLimit - fixed;
    // Whole frames only. With 3-byte frames and room for 9 bytes, 9 would need a pad byte and come
    // to 10, so one frame is taken off and 6 is returned. An odd total implies an odd frame size,
    // so one frame less is even.
    std::uint64_t data = room - room % frameBytes;
    // An odd data chunk needs a pad byte, which the RIFF size counts.
    if ((data & 1u) != 0 && data + 1 > room) data = data >= frameBytes ? data - frameBytes : 0;
    return data;
}

WavHeader wav_header(const WavLayout& layout, std::uint64_t dataBytes, std::uint64_t riffLimit) {
    WavHeader h;
    h.size = wav_header_bytes(layout);
    const std::uint64_t riffSize = wav_riff_size(layout, dataBytes);
    // Without the reserve there is no place for a ds64 chunk, so the file stays RIFF whatever its
    // size.
    h.rf64 = layout.rf64Reserve && (riffSize > riffLimit || riffSize > kRiffSizeLimit);
    const unsigned channels = layout.channels > 0 ? layout.channels : 1u;
    const std::uint32_t sampleBytes = static_cast<std::uint32_t>(sample_bytes(layout.format));
    const std::uint32_t blockAlign = sampleBytes * channels;
    const std::uint64_t frames = dataBytes / blockAlign;
    const auto size32 = [&h](std::uint64_t value) {
        // In RF64 these fields hold all ones and readers take the real sizes from ds64. In plain
        // RIFF, a size over the limit gets the same value instead of wrapping to a small one.
        return h.rf64 || value > kRiffSizeLimit ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    };

    Out out(h.bytes.data());
    if (h.rf64) {
        out.tag("RF64");
    } else {
        out.tag("RIFF");
    }
    out.u32(size32(riffSize));
    out.tag("WAVE");
    if (layout.rf64Reserve) {
        // The ds64 record, or a JUNK chunk of its size holding its place.
        if (h.rf64) {
            out.tag("ds64");
            out.u32(kDs64Bytes);
            out.u64(riffSize);
            out.u64(dataBytes);
            out.u64(frames);
            out.u32(0);  // no table of other chunks' sizes
        } else {
            out.tag("JUNK");
            out.u32(kDs64Bytes);
            out.zeros(kDs64Bytes);
        }
    }
    out.tag("fmt ");
    const bool plain = wav_is_plain(layout);
    // The longer form is the basic 16 bytes, a 2-byte extension size and the 22-byte extension:
    // valid bits (2), speaker mask (4) and GUID (16).
    out.u32(plain ? 16 : 40);
    out.u16(plain ? kFormatPcm : kFormatExtensible);
    out.u16(channels);
    out.u32(layout.rate);
    out.u32(layout.rate * blockAlign);  // bytes per second
    out.u16(blockAlign);
    out.u16(sampleBytes * 8);  // bits per sample of the container
    if (!plain) {
        out.u16(22);               // the extension's size
        out.u16(sampleBytes * 8);  // valid bits: every bit of the container
        out.u32(0);                // no speaker positions
        // Format tag 3 is IEEE float and 1 is PCM, low byte first; with the 14-byte tail it makes
        // up the 16-byte GUID.
        const unsigned char tag[2] = {static_cast<unsigned char>(layout.format == SampleFormat::Float32 ? 3 : 1), 0};
        out.bytes(tag, 2);
        out.bytes(kSubFormatTail, sizeof kSubFormatTail);
    }
    if (has_fact(layout)) {
        out.tag("fact");
        out.u32(4);
        // Counts frames, not single samples across channels: 400 bytes of stereo float give 50.
        out.u32(size32(frames));
    }
    // This must stay the last chunk head, as the samples follow it directly. The pad byte for odd
    // data is not part of the header.
    out.tag("data");
    out.u32(size32(dataBytes));
    return h;
}

}  // namespace krrec
