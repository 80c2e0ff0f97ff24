/*
 * Runs the kernel looked up by sample type over one channel, after a null check and after settling
 * the shared byte-order state.
 */
#include "convert_channel.h"

#include "capture/sample_format.h"
#include "word_kernels.h"

namespace krasio {

std::int32_t* convert_channel(std::int32_t* scratch, void* source, std::size_t n, ASIOSampleTypeCode type,
                              int& byteOrderState) {
    if (source == nullptr) return nullptr;
    if (byteOrderState == 0) byteOrderState = byte_order_class(type);
    return converter_for(type)(scratch, source, n);
}

}  // namespace krasio
