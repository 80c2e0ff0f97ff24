// Conversion and packing of one buffer switch, through the set-up API, for
// every sample type and every stereo pair of types, with every kernel set the
// processor runs, checked sample by sample against the reference model.
//
// Input layout:
//   byte 0  bits 0-1: layout (0 mono, 1 stereo on two buffers, 2 stereo on
//           one buffer, 3 mono again); bits 2-3 and 4-5: offsets of the left
//           and right halves from their block's start, in 4-byte steps
//           (driver halves are aligned for 32-bit words, not necessarily
//           more); bit 6: hand a null half instead of the last channel
//   byte 1  left type, byte 2 right type: below 0xF0 one of the convertible
//           types (modulo their count), otherwise one of the codes the
//           capture path must refuse
//   rest    the samples: left channel first, then right; as many whole
//           frames as the bytes give
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "capture/capture_format.h"
#include "fuzz_support.h"
#include "sample_reference.h"

using namespace krasio;

namespace {

// Codes that are not sample types the capture path converts.
const ASIOSampleTypeCode kRefusedCodes[] = {
    -1, 5, 6, 7, 12, 13, 14, 15, 21, 22, 23, 28, 31, ASIOSTDSDInt8LSB1, ASIOSTDSDInt8MSB1, ASIOSTDSDInt8NER8,
};

ASIOSampleTypeCode type_of(std::uint8_t selector) {
    const auto& types = reference::convertible_types();
    if (selector < 0xF0) return types[selector % types.size()];
    return kRefusedCodes[(selector - 0xF0) % (sizeof kRefusedCodes / sizeof kRefusedCodes[0])];
}

bool convertible(ASIOSampleTypeCode type) {
    for (ASIOSampleTypeCode t : reference::convertible_types()) {
        if (t == type) return true;
    }
    return false;
}

// One channel's driver half at an offset inside an exact heap block, and its
// scratch block when the format asks for one.
struct Half {
    std::unique_ptr<unsigned char[]> block;
    unsigned char* data = nullptr;
    std::vector<unsigned char> written;  // what the driver wrote
    std::unique_ptr<std::int32_t[]> scratch;
    std::size_t offset;

    Half(const unsigned char* bytes, std::size_t size, std::size_t offset, bool needsScratch, std::size_t n)
        : block(fuzz::exact_block<unsigned char>(offset + size)), written(bytes, bytes + size), offset(offset) {
        std::memset(block.get(), 0xA5, offset);
        data = block.get() + offset;
        if (size > 0) std::memcpy(data, bytes, size);
        if (needsScratch) scratch = fuzz::exact_block<std::int32_t>(n);
    }
    // Nothing is written before the half.
    bool prefix_intact() const {
        for (std::size_t i = 0; i < offset; ++i) {
            if (block[i] != 0xA5) return false;
        }
        return true;
    }
    bool unchanged() const { return written.empty() || std::memcmp(data, written.data(), written.size()) == 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t control = input.byte();
    const ASIOSampleTypeCode leftType = type_of(input.byte());
    const ASIOSampleTypeCode rightType = type_of(input.byte());
    const int layoutCode = control & 3;
    const CaptureLayout layout = layoutCode == 1   ? CaptureLayout::StereoTwoBuffers
                                 : layoutCode == 2 ? CaptureLayout::StereoOneBuffer
                                                   : CaptureLayout::Mono;
    const bool twoBuffers = layout == CaptureLayout::StereoTwoBuffers;

    // The second type must be given with two buffers and only then.
    if (twoBuffers) {
        FUZZ_CHECK(!make_capture_format(layout, leftType).has_value());
    } else {
        FUZZ_CHECK(!make_capture_format(layout, leftType, rightType).has_value());
    }
    const std::optional<CaptureFormat> format =
        twoBuffers ? make_capture_format(layout, leftType, rightType) : make_capture_format(layout, leftType);
    const bool accepted = convertible(leftType) && (!twoBuffers || convertible(rightType));
    FUZZ_CHECK(format.has_value() == accepted);
    if (!accepted) {
        // The empty format is refused whatever it is given.
        std::uint8_t pcm[4] = {1, 2, 3, 4};
        std::int32_t word = 0;
        FUZZ_CHECK(!convert_and_pack(CaptureFormat{}, &word, &word, &word, &word, 1, pcm));
        FUZZ_CHECK(pcm[0] == 1 && pcm[3] == 4);
        return 0;
    }

    const std::size_t leftSize = reference::sample_size(leftType);
    const std::size_t rightSize = twoBuffers ? reference::sample_size(rightType) : 0;
    const std::size_t n = input.rest_size() / (leftSize + rightSize);
    const std::uint8_t* samples = input.rest();
    const reference::Bytes leftSamples(samples, samples + n * leftSize);
    const reference::Bytes rightSamples(samples + n * leftSize, samples + n * (leftSize + rightSize));

    reference::Bytes expected;
    if (n == 0) {
        // No frames: an empty block.
    } else if (layout == CaptureLayout::Mono) {
        expected = reference::expected_block(leftType, leftSamples);
    } else if (layout == CaptureLayout::StereoOneBuffer) {
        expected = reference::expected_block(leftType, leftSamples, leftType, leftSamples);
    } else {
        expected = reference::expected_block(leftType, leftSamples, rightType, rightSamples);
    }
    const std::size_t pcmBytes = n * pcm_frame_bytes(layout);
    FUZZ_CHECK(expected.size() == pcmBytes);

    // Every kernel set this processor runs must give the reference's block.
    for (KernelSet set : kKernelSets) {
        if (!kernel_set_supported(set)) continue;
        const std::optional<CaptureFormat> setFormat =
            twoBuffers ? make_capture_format(set, layout, leftType, rightType) : make_capture_format(set, layout, leftType);
        FUZZ_CHECK(setFormat.has_value());

        // As set-up does: a scratch block (4 bytes a frame) for the channels
        // the format asks one for, none otherwise.
        Half left(leftSamples.data(), leftSamples.size(), 4 * ((control >> 2) & 3), setFormat->leftNeedsScratch, n);
        std::optional<Half> right;
        if (twoBuffers) {
            right.emplace(rightSamples.data(), rightSamples.size(), 4 * ((control >> 4) & 3),
                          setFormat->rightNeedsScratch, n);
        }
        auto pcm = fuzz::exact_block<std::uint8_t>(pcmBytes);
        std::memset(pcm.get(), 0x5A, pcmBytes);

        void* leftSource = left.data;
        void* rightSource = right ? right->data : nullptr;
        const bool nullHalf = (control & 0x40) != 0;
        if (nullHalf) (twoBuffers ? rightSource : leftSource) = nullptr;

        const bool ok = convert_and_pack(*setFormat, left.scratch.get(), right ? right->scratch.get() : nullptr,
                                         leftSource, rightSource, n, pcm.get());
        // The driver's halves are only read, whatever happens.
        FUZZ_CHECK(left.unchanged() && left.prefix_intact());
        FUZZ_CHECK(!right || (right->unchanged() && right->prefix_intact()));
        if (nullHalf) {
            // Refused before anything is written.
            FUZZ_CHECK(!ok);
            for (std::size_t i = 0; i < pcmBytes; ++i) FUZZ_CHECK(pcm[i] == 0x5A);
            continue;
        }
        FUZZ_CHECK(ok);
        for (std::size_t i = 0; i < pcmBytes; ++i) {
            if (pcm[i] != expected[i]) {
                std::fprintf(stderr, "%s: %s%s%s, %zu frames: PCM byte %zu is %02x, expected %02x\n",
                             kernel_set_name(set), reference::type_name(leftType).c_str(), twoBuffers ? " + " : "",
                             twoBuffers ? reference::type_name(rightType).c_str() : "", n, i, pcm[i], expected[i]);
                FUZZ_CHECK(pcm[i] == expected[i]);
            }
        }
    }
    return 0;
}
