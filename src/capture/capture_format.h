// The conversion of one capture stream, chosen once when the stream is set
// up, and the real-time step that turns one buffer switch's driver halves
// into a block of signed 16-bit little-endian PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "asio/sample_types.h"
#include "capture/pcm_pack.h"
#include "capture/sample_kernels.h"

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

// Converters and packer of one stream. A default-constructed format is
// empty: convert_and_pack refuses it.
struct CaptureFormat {
    CaptureLayout layout = CaptureLayout::Mono;
    SampleConverter convertLeft = nullptr;
    SampleConverter convertRight = nullptr;  // set for StereoTwoBuffers only
    PcmPacker pack = nullptr;
    bool leftNeedsScratch = false;
    bool rightNeedsScratch = false;
};

// Chooses the converters and the packer for a stream. rightType is the
// second channel's type and must be given for StereoTwoBuffers and only
// then. Returns nothing when a type cannot be converted (is_convertible) or
// the right type does not match the layout.
std::optional<CaptureFormat> make_capture_format(CaptureLayout layout, ASIOSampleTypeCode leftType,
                                                 std::optional<ASIOSampleTypeCode> rightType = std::nullopt);

// Converts the channel halves of one buffer switch and packs n frames into
// pcm (n * pcm_frame_bytes(format.layout) bytes). Sources of the in-place
// types are rewritten; scratch blocks (4 * n bytes) are used by the 16- and
// 24-bit types and may be null otherwise; rightScratch and rightSource are
// used by StereoTwoBuffers only. Returns false, having read and written
// nothing, when the format is empty or a source or a needed scratch block is
// null. Allocates nothing, takes no lock, logs nothing.
bool convert_and_pack(const CaptureFormat& format, std::int32_t* leftScratch, std::int32_t* rightScratch,
                      void* leftSource, void* rightSource, std::size_t n, std::uint8_t* pcm);

}  // namespace krasio
