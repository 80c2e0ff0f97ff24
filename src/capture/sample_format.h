// What the capture path knows about each driver sample type: its size, where
// its channel is converted, whether it can be converted at all and its byte
// order class. Set-up code asks these questions; the real-time path never
// does (the converters and the packer are chosen once, capture_format.h).
#pragma once

#include <cstddef>

#include "asio/sample_types.h"

namespace krasio {

// Byte-order classes. Every type of the big-endian family belongs to the big
// class, every other code (DSD and undefined codes included) to the little
// one. A channel's class decides the byte order in which its converted words
// are packed (the tests' word model, tests/native/convert_channel.h).
enum : int {
    kBigEndianClass = -1,
    kLittleEndianClass = +1,
};

// True for the types the capture path converts to 16-bit PCM: the 16-, 24-
// and 32-bit integers, the 32- and 64-bit floats and the aligned 32-bit
// containers, in both byte orders. DSD and undefined codes are not.
constexpr bool is_convertible(ASIOSampleTypeCode type) {
    return (type >= ASIOSTInt16MSB && type <= ASIOSTFloat64MSB) ||
           (type >= ASIOSTInt32MSB16 && type <= ASIOSTInt32MSB24) ||
           (type >= ASIOSTInt16LSB && type <= ASIOSTFloat64LSB) ||
           (type >= ASIOSTInt32LSB16 && type <= ASIOSTInt32LSB24);
}

// Bytes one sample of the type occupies in a driver buffer; 0 for the types
// the capture path cannot convert.
constexpr std::size_t bytes_per_sample(ASIOSampleTypeCode type) {
    switch (type) {
        case ASIOSTInt16MSB:
        case ASIOSTInt16LSB:
            return 2;
        case ASIOSTInt24MSB:
        case ASIOSTInt24LSB:
            return 3;
        case ASIOSTFloat64MSB:
        case ASIOSTFloat64LSB:
            return 8;
        default:
            return is_convertible(type) ? 4 : 0;
    }
}

// True for the types narrower than a 32-bit word (16- and 24-bit integers):
// in the word form (tests/native/convert_channel.h) their words cannot be built inside the
// driver's buffer, so their channel gets a scratch block of 4 bytes per
// frame, and the word form converts all other types in place. The fused
// kernels of the capture path need neither; set-up still allocates the block
// and convert_and_pack still asks for it, as before.
constexpr bool needs_scratch(ASIOSampleTypeCode type) {
    const std::size_t bytes = bytes_per_sample(type);
    return bytes == 2 || bytes == 3;
}

// kBigEndianClass for codes 0-4 and 8-11, kLittleEndianClass for any other.
constexpr int byte_order_class(ASIOSampleTypeCode type) {
    const bool big = (type >= ASIOSTInt16MSB && type <= ASIOSTFloat64MSB) ||
                     (type >= ASIOSTInt32MSB16 && type <= ASIOSTInt32MSB24);
    return big ? kBigEndianClass : kLittleEndianClass;
}

}  // namespace krasio
