#include "capture/capture_format.h"

#include "capture/sample_format.h"

namespace krasio {

std::optional<CaptureFormat> make_capture_format(CaptureLayout layout, ASIOSampleTypeCode leftType,
                                                 std::optional<ASIOSampleTypeCode> rightType) {
    return make_capture_format(best_kernel_set(), layout, leftType, rightType);
}

std::optional<CaptureFormat> make_capture_format(KernelSet set, CaptureLayout layout, ASIOSampleTypeCode leftType,
                                                 std::optional<ASIOSampleTypeCode> rightType) {
    const bool twoBuffers = layout == CaptureLayout::StereoTwoBuffers;
    if (rightType.has_value() != twoBuffers) return std::nullopt;
    if (!is_convertible(leftType) || (twoBuffers && !is_convertible(*rightType))) return std::nullopt;
    if (!kernel_set_supported(set)) return std::nullopt;

    const KernelTable& table = kernel_table(set);
    const int left = kernel_format_index(leftType);
    const int right = twoBuffers ? kernel_format_index(*rightType) : 0;
    if (left < 0 || right < 0) return std::nullopt;  // not reached: both are convertible
    CaptureFormat format;
    format.layout = layout;
    format.leftNeedsScratch = needs_scratch(leftType);
    switch (layout) {
        case CaptureLayout::Mono:
            format.kernel = table.mono[left];
            break;
        case CaptureLayout::StereoOneBuffer:
            format.kernel = table.stereo[left];
            break;
        case CaptureLayout::StereoTwoBuffers:
            if (left == right) {
                format.kernel = table.stereo[left];
            } else {
                format.mixed = {table.mono[left], table.mono[right], bytes_per_sample(leftType),
                                bytes_per_sample(*rightType), table.mixed};
            }
            format.rightNeedsScratch = needs_scratch(*rightType);
            break;
    }
    return format;
}

bool convert_and_pack(const CaptureFormat& format, std::int32_t* leftScratch, std::int32_t* rightScratch,
                      void* leftSource, void* rightSource, std::size_t n, std::uint8_t* pcm) {
    const bool mixed = format.layout == CaptureLayout::StereoTwoBuffers && format.kernel == nullptr;
    if (format.kernel == nullptr && (!mixed || format.mixed.pack == nullptr || format.mixed.left == nullptr ||
                                     format.mixed.right == nullptr)) {
        return false;
    }
    if (leftSource == nullptr || (format.leftNeedsScratch && leftScratch == nullptr)) return false;
    const bool twoBuffers = format.layout == CaptureLayout::StereoTwoBuffers;
    if (twoBuffers && (rightSource == nullptr || (format.rightNeedsScratch && rightScratch == nullptr))) {
        return false;
    }
    if (mixed) {
        format.mixed.pack(format.mixed, leftSource, rightSource, n, pcm);
    } else {
        // One channel on both sides: the stereo kernel reads it twice.
        format.kernel(leftSource, twoBuffers ? rightSource : leftSource, n, pcm);
    }
    return true;
}

}  // namespace krasio
