// One channel's conversion in the per-call form: the type is looked up on
// every call. The capture path itself uses convert_and_pack with a format
// chosen at set-up (capture_format.h); this form serves callers and tests
// that think in single channels. Both run the same kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asio/sample_types.h"

namespace krasio {

// Converts n samples of the given type at source into 32-bit words
// (sample_kernels.h) and returns them: scratch for the 16- and 24-bit types,
// source (rewritten in place) otherwise; types the capture path cannot
// convert are left as they are and source is returned. A null source returns
// null at once, reading and writing nothing and leaving byteOrderState alone.
//
// byteOrderState is shared by the channels of one buffer switch and starts
// at 0: the first converted channel sets it to its byte-order class, later
// channels leave it as it is. Every channel's words keep the layout of its
// own class, whatever the state says, so a pair that mixes the classes needs
// no reversal: pack the first channel in the order of the state and each
// later one in the order of byte_order_class(its type), which for a pair of
// one class is the state again.
std::int32_t* convert_channel(std::int32_t* scratch, void* source, std::size_t n, ASIOSampleTypeCode type,
                              int& byteOrderState);

}  // namespace krasio
