/*
 * Maps a driver's sample type code to the function that turns its samples into 32-bit words, so
 * the type is tested once per lookup and not per sample.
 */
#include "word_kernels.h"

namespace krasio {

SampleConverter converter_for(ASIOSampleTypeCode type) {
    using namespace kernels;
    switch (type) {
        case ASIOSTInt16LSB:
        case ASIOSTInt16MSB:
            // Needs scratch: in place, the 4-byte word of sample 0 would overwrite sample 1, which
            // sits at bytes 2 and 3, before a later block or step had read it.
            return &convert_to_scratch<Int16Format>;
        case ASIOSTInt24LSB:
            return &convert_to_scratch<Int24LsbFormat>;
        case ASIOSTInt24MSB:
            return &convert_to_scratch<Int24MsbFormat>;
        case ASIOSTInt32LSB:
            return &keep_as_is;
        case ASIOSTInt32MSB:
            return &convert_in_place<Int32MsbFormat>;
        case ASIOSTFloat32LSB:
            return &convert_in_place<Float32Format<false>>;
        case ASIOSTFloat32MSB:
            return &convert_in_place<Float32Format<true>>;
        case ASIOSTFloat64LSB:
            return &convert_in_place<Float64Format<false>>;
        case ASIOSTFloat64MSB:
            return &convert_in_place<Float64Format<true>>;
        case ASIOSTInt32LSB16:
            return &convert_in_place<AlignedInt32Format<16, false>>;
        case ASIOSTInt32LSB18:
            return &convert_in_place<AlignedInt32Format<18, false>>;
        case ASIOSTInt32LSB20:
            return &convert_in_place<AlignedInt32Format<20, false>>;
        case ASIOSTInt32LSB24:
            return &convert_in_place<AlignedInt32Format<24, false>>;
        case ASIOSTInt32MSB16:
            // Container bytes 00 00 12 34 read as 0x1234, shift to 0x12340000 and swap to
            // 0x34120000, which is stored as 00 00 12 34.
            return &convert_in_place<AlignedInt32Format<16, true>>;
        case ASIOSTInt32MSB18:
            return &convert_in_place<AlignedInt32Format<18, true>>;
        case ASIOSTInt32MSB20:
            return &convert_in_place<AlignedInt32Format<20, true>>;
        case ASIOSTInt32MSB24:
            return &convert_in_place<AlignedInt32Format<24, true>>;
        default:
            // The same pointer as for ASIOSTInt32LSB, so the result never is null and does not
            // tell a caller that the type is unsupported.
            return &keep_as_is;
    }
}

}  // namespace krasio
