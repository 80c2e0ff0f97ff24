// The working blocks of the capture path, allocated once per set-up so the
// buffer switch never allocates.
#include "capture/capture_format.h"
#include "capture/stream_convert.h"
#include "core/instance.h"
#include "core/lifecycle.h"
#include "stream/stream_setup.h"

namespace krasio {
namespace {

const wchar_t kInitBuffers[] = L"TKrAsio::init_buffers";

// monoMode has to be tested first: a mono stream also has one buffer and would pass for
// StereoOneBuffer. Init with channels 3 and 3 has one buffer but is not mono, hence
// StereoOneBuffer.
CaptureLayout layout_of(const AsioData& d) {
    if (d.monoMode) return CaptureLayout::Mono;
    return d.inputBuffers > 1 ? CaptureLayout::StereoTwoBuffers : CaptureLayout::StereoOneBuffer;
}

ASIOSampleTypeCode type_of(const AsioData& d, long buffer) {
    return static_cast<ASIOSampleTypeCode>(d.channelInfos[buffer].type);
}

// Init's 16-bit stream: the fused kernels of the capture format, and the
// scratch blocks that format asks for.
bool choose_sixteen_bit_pair(Instance& self, std::size_t frames, bool& ok) {
    const AsioData& d = self.asioData;
    const CaptureLayout layout = layout_of(d);
    std::optional<ASIOSampleTypeCode> rightType;
    // Descriptor 1 belongs to this stream only when there are two buffers; otherwise rightType
    // stays empty.
    if (layout == CaptureLayout::StereoTwoBuffers) rightType = type_of(d, 1);
    const auto format = make_capture_format(layout, type_of(d, 0), rightType);
    if (!format) return false;
    self.captureFormat = *format;
    if (format->leftNeedsScratch) {
        // 4 bytes hold one std::int32_t per frame: 512 frames take 2048 bytes.
        self.leftScratch = static_cast<std::int32_t*>(block_allocator().allocate(4 * frames));
        // A failed allocation clears ok but the function still returns true, so init_buffers logs
        // out of memory rather than a missing conversion.
        ok = ok && self.leftScratch != nullptr;
    }
    if (format->rightNeedsScratch) {
        self.rightScratch = static_cast<std::int32_t*>(block_allocator().allocate(4 * frames));
        ok = ok && self.rightScratch != nullptr;
    }
    self.stream.blockBytes = pcm_frame_bytes(layout) * frames;
    return true;
}

// InitStream's stream: one converter over every channel of the frame.
bool choose_stream_converter(Instance& self, std::size_t frames) {
    StreamState& stream = self.stream;
    ASIOSampleTypeCode types[kMaxStreamChannels];
    // Types go by channel, not by buffer: channels 5, 2, 5 have bufferOf 0, 1, 0, so the third
    // repeats the type of the first.
    for (std::size_t c = 0; c < stream.shape.channelCount; ++c) types[c] = type_of(self.asioData, stream.bufferOf[c]);
    stream.converter = make_stream_converter(stream.shape.format, types, stream.shape.channelCount);
    if (!stream.converter) return false;
    stream.blockBytes = stream.shape.channelCount * output_sample_bytes(stream.shape.format) * frames;
    return true;
}

}  // namespace

bool init_buffers(Instance& self) {
    self.log.info(L"%ls Enter", kInitBuffers);
    // Clears what an earlier set-up chose, since only one of the two paths below runs and fills
    // its own part.
    self.captureFormat = CaptureFormat{};
    self.stream.converter.reset();
    self.stream.blockBytes = 0;

    const std::size_t frames = static_cast<std::size_t>(self.asioData.preferredSize);
    bool ok = true;
    const bool chosen = self.stream.shape.sixteenBitPair ? choose_sixteen_bit_pair(self, frames, ok)
                                                         : choose_stream_converter(self, frames);
    if (!chosen) {
        self.log.error(L"%ls Exit with false, no conversion for the channel formats", kInitBuffers);
        // choose_sixteen_bit_pair returns false only before its first allocation, so this exit has
        // no new block to free.
        return false;
    }
    // Comes after the choice, which sets blockBytes.
    self.pcmBlock = static_cast<std::uint8_t*>(block_allocator().allocate(self.stream.blockBytes));
    ok = ok && self.pcmBlock != nullptr;
    if (!ok) {
        // One block may be missing while others were obtained, so they are given back together.
        release_buffers(self);
        self.captureFormat = CaptureFormat{};
        self.stream.converter.reset();
        self.log.error(L"%ls Exit with false, out of memory", kInitBuffers);
        return false;
    }
    self.log.info(L"%ls Exit", kInitBuffers);
    return true;
}

}  // namespace krasio
