// The conversion of one capture stream, chosen once when the stream is set
// up, and the real-time step that turns one buffer switch's driver halves
// into a block of signed 16-bit little-endian PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "asio/sample_types.h"
#include "capture/sample_kernels_fused.h"

namespace krasio {

// How driver channels make PCM frames.
enum class CaptureLayout {
    Mono,              // one channel, 2 bytes per frame
    StereoTwoBuffers,  // two channels, left then right, 4 bytes per frame
    StereoOneBuffer,   // one channel on both sides, 4 bytes per frame
};

// Bytes of one PCM frame of the layout.
constexpr std::size_t pcm_frame_bytes(CaptureLayout layout) {
    return layout == CaptureLayout::Mono ? 2 : 4;
}

// The kernel of one stream: a fused kernel (mono, two channels of one type,
// one channel on both sides) or, for two channels of different types, the
// pair of mono kernels of the generic pair path. A default-constructed format
// is empty: convert_and_pack refuses it. The scratch flags tell set-up which
// channels get a scratch block (4 bytes per frame, the 16- and 24-bit types),
// which convert_and_pack requires though the kernels no longer use it.
struct CaptureFormat {
    CaptureLayout layout = CaptureLayout::Mono;
    PcmKernel kernel = nullptr;
    MixedPair mixed;
    bool leftNeedsScratch = false;
    bool rightNeedsScratch = false;
};

// Chooses the kernel for a stream, from the fastest instruction set of this
// processor (best_kernel_set) or from the given one, which the processor must
// support. rightType is the second channel's type and must be given for
// StereoTwoBuffers and only then. Returns nothing when a type cannot be
// converted (is_convertible) or the right type does not match the layout.
std::optional<CaptureFormat> make_capture_format(CaptureLayout layout, ASIOSampleTypeCode leftType,
                                                 std::optional<ASIOSampleTypeCode> rightType = std::nullopt);
std::optional<CaptureFormat> make_capture_format(KernelSet set, CaptureLayout layout, ASIOSampleTypeCode leftType,
                                                 std::optional<ASIOSampleTypeCode> rightType = std::nullopt);

// The pair path of convert_and_pack: false when the format is empty.
bool convert_mixed_pair(const CaptureFormat& format, const void* leftSource, const void* rightSource, std::size_t n,
                        std::uint8_t* pcm);

// Converts the channel halves of one buffer switch and packs n frames into
// pcm (n * pcm_frame_bytes(format.layout) bytes). The sources are only read;
// rightSource is used by StereoTwoBuffers only. Returns false, having read and
// written nothing, when the format is empty, a source is null, or a scratch
// block the format asks for is null. Allocates nothing, takes no lock, logs
// nothing. Inline: on the short buffers of low latencies the call into a
// function that only checks and calls the kernel costs as much as the
// conversion itself.
inline bool convert_and_pack(const CaptureFormat& format, std::int32_t* leftScratch, std::int32_t* rightScratch,
                             void* leftSource, void* rightSource, std::size_t n, std::uint8_t* pcm) {
    if (leftSource == nullptr || (format.leftNeedsScratch && leftScratch == nullptr)) return false;
    const bool twoBuffers = format.layout == CaptureLayout::StereoTwoBuffers;
    if (twoBuffers && (rightSource == nullptr || (format.rightNeedsScratch && rightScratch == nullptr))) {
        return false;
    }
    if (format.kernel == nullptr) return twoBuffers && convert_mixed_pair(format, leftSource, rightSource, n, pcm);
    // One channel on both sides: the stereo kernel reads it twice.
    format.kernel(leftSource, twoBuffers ? rightSource : leftSource, n, pcm);
    return true;
}

}  // namespace krasio
