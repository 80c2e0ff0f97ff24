// widen: every byte of a narrow text becomes one sign-extended 16-bit unit,
// up to its terminator, srcMax bytes or the room in dst; dst is always
// terminated and nothing beyond the terminator is written.
//
// Input layout: 2 bytes dst capacity (characters, modulo 600; 0 also means
// a null dst every other time), 2 bytes srcMax (modulo 600), 1 byte flags
// (bit 0: null src), then the text's bytes, terminated or not. When srcMax
// exceeds the bytes given, the text gets a terminator after them, as a
// caller's narrow text must have.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "log/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint16_t capacityBits = input.u16();
    const std::size_t dstChars = capacityBits % 600;
    const std::size_t srcMax = input.u16() % 600;
    const bool nullSrc = (input.byte() & 1) != 0;
    const std::size_t textBytes = input.rest_size();
    const std::size_t blockBytes = srcMax > textBytes ? textBytes + 1 : textBytes;
    auto text = fuzz::exact_block<char>(blockBytes);
    if (textBytes > 0) std::memcpy(text.get(), input.rest(), textBytes);
    if (blockBytes > textBytes) text[textBytes] = '\0';

    const wchar_t kUntouched = 0xBEEF;
    auto dst = fuzz::exact_block<wchar_t>(dstChars);
    for (std::size_t i = 0; i < dstChars; ++i) dst[i] = kUntouched;
    const bool nullDst = dstChars == 0 && (capacityBits & 0x8000) != 0;

    const std::size_t n = krasio::widen(nullSrc ? nullptr : text.get(), srcMax, nullDst ? nullptr : dst.get(), dstChars);

    if (dstChars == 0) {
        FUZZ_CHECK(n == 0);
        return 0;
    }
    std::size_t expected = 0;
    if (!nullSrc) {
        while (expected < srcMax && expected + 1 < dstChars && text[expected] != '\0') ++expected;
    }
    FUZZ_CHECK(n == expected);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const unsigned expectedUnit = byte < 0x80 ? byte : 0xFF00u | byte;
        FUZZ_CHECK(static_cast<unsigned>(dst[i]) == expectedUnit);
        FUZZ_CHECK(dst[i] == krasio::widen_byte(text[i]));
    }
    FUZZ_CHECK(dst[n] == L'\0');
    for (std::size_t i = n + 1; i < dstChars; ++i) FUZZ_CHECK(dst[i] == kUntouched);
    return 0;
}
