#include "capture/capture_format.h"

#include "capture/sample_format.h"

namespace krasio {

std::optional<CaptureFormat> make_capture_format(CaptureLayout layout, ASIOSampleTypeCode leftType,
                                                 std::optional<ASIOSampleTypeCode> rightType) {
    const bool twoBuffers = layout == CaptureLayout::StereoTwoBuffers;
    if (rightType.has_value() != twoBuffers) return std::nullopt;
    if (!is_convertible(leftType) || (twoBuffers && !is_convertible(*rightType))) return std::nullopt;

    CaptureFormat format;
    format.layout = layout;
    format.convertLeft = converter_for(leftType);
    format.leftNeedsScratch = needs_scratch(leftType);
    const int leftClass = byte_order_class(leftType);
    switch (layout) {
        case CaptureLayout::Mono:
            format.pack = mono_packer(leftClass);
            break;
        case CaptureLayout::StereoOneBuffer:
            format.pack = shared_stereo_packer(leftClass);
            break;
        case CaptureLayout::StereoTwoBuffers:
            format.convertRight = converter_for(*rightType);
            format.rightNeedsScratch = needs_scratch(*rightType);
            format.pack = stereo_packer(leftClass, byte_order_class(*rightType));
            break;
    }
    return format;
}

bool convert_and_pack(const CaptureFormat& format, std::int32_t* leftScratch, std::int32_t* rightScratch,
                      void* leftSource, void* rightSource, std::size_t n, std::uint8_t* pcm) {
    if (format.pack == nullptr || format.convertLeft == nullptr) return false;
    if (leftSource == nullptr || (format.leftNeedsScratch && leftScratch == nullptr)) return false;
    const bool twoBuffers = format.convertRight != nullptr;
    if (twoBuffers && (rightSource == nullptr || (format.rightNeedsScratch && rightScratch == nullptr))) {
        return false;
    }

    const std::int32_t* left = format.convertLeft(leftScratch, leftSource, n);
    // One driver channel on both sides is converted once and packed twice.
    const std::int32_t* right = twoBuffers ? format.convertRight(rightScratch, rightSource, n) : left;
    format.pack(left, right, n, pcm);
    return true;
}

}  // namespace krasio
