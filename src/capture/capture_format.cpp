/*
 * Chooses a stream's conversion at set-up, so the work per block is little more than an indirect
 * call. The chooser checks layout, types and processor support, then indexes the kernel table of
 * the instruction set. Its result holds either one fused kernel or a filled mixed pair, which
 * convert_mixed_pair runs.
 */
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
    // From here on rightType holds a value exactly when twoBuffers is true, which each dereference
    // below relies on.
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
            // Equal indexes let one stereo kernel read both buffers. Otherwise kernel stays null,
            // which is what sends convert_and_pack to the mixed pair.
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

bool convert_mixed_pair(const CaptureFormat& format, const void* leftSource, const void* rightSource, std::size_t n,
                        std::uint8_t* pcm) {
    const MixedPair& pair = format.mixed;
    // An empty format has no pair filled in and ends here, with pcm untouched.
    if (pair.pack == nullptr || pair.left == nullptr || pair.right == nullptr) return false;
    pair.pack(pair, leftSource, rightSource, n, pcm);
    return true;
}

}  // namespace krasio
