// The working blocks of the capture path, allocated once per Init so the
// buffer switch never allocates.
#include "capture/capture_format.h"
#include "core/instance.h"
#include "core/lifecycle.h"
#include "stream/stream_setup.h"

namespace krasio {
namespace {

const wchar_t kInitBuffers[] = L"TKrAsio::init_buffers";

CaptureLayout layout_of(const AsioData& d) {
    if (d.monoMode) return CaptureLayout::Mono;
    return d.inputBuffers > 1 ? CaptureLayout::StereoTwoBuffers : CaptureLayout::StereoOneBuffer;
}

}  // namespace

bool init_buffers(Instance& self) {
    const AsioData& d = self.asioData;
    self.log.info(L"%ls Enter", kInitBuffers);

    const CaptureLayout layout = layout_of(d);
    std::optional<ASIOSampleTypeCode> rightType;
    if (layout == CaptureLayout::StereoTwoBuffers) rightType = static_cast<ASIOSampleTypeCode>(d.channelInfos[1].type);
    const auto format =
        make_capture_format(layout, static_cast<ASIOSampleTypeCode>(d.channelInfos[0].type), rightType);
    if (!format) {
        self.log.error(L"%ls Exit with false, no conversion for the channel formats", kInitBuffers);
        return false;
    }
    self.captureFormat = *format;

    const std::size_t frames = static_cast<std::size_t>(d.preferredSize);
    bool ok = true;
    if (format->leftNeedsScratch) {
        self.leftScratch = static_cast<std::int32_t*>(block_allocator().allocate(4 * frames));
        ok = ok && self.leftScratch != nullptr;
    }
    if (format->rightNeedsScratch) {
        self.rightScratch = static_cast<std::int32_t*>(block_allocator().allocate(4 * frames));
        ok = ok && self.rightScratch != nullptr;
    }
    self.pcmBlock = static_cast<std::uint8_t*>(block_allocator().allocate(pcm_frame_bytes(layout) * frames));
    ok = ok && self.pcmBlock != nullptr;
    if (!ok) {
        release_buffers(self);
        self.captureFormat = CaptureFormat{};
        self.log.error(L"%ls Exit with false, out of memory", kInitBuffers);
        return false;
    }
    self.log.info(L"%ls Exit", kInitBuffers);
    return true;
}

}  // namespace krasio
