/*
 * Turns narrow text into bounded wide text and cuts trailing white space in place, tolerating null
 * pointers.
 */
#include "log/widen.h"

namespace krasio {

std::size_t widen(const char* src, std::size_t srcMax, wchar_t* dst, std::size_t dstChars) {
    if (dst == nullptr || dstChars == 0) return 0;
    std::size_t n = 0;
    if (src != nullptr) {
        // Stopping at n + 1 < dstChars keeps room for the terminator: dstChars 4 takes at most 3
        // bytes.
        for (; n < srcMax && n + 1 < dstChars && src[n] != '\0'; ++n) dst[n] = widen_byte(src[n]);
    }
    dst[n] = L'\0';
    return n;
}

std::size_t trim_trailing_space(wchar_t* text) {
    if (text == nullptr) return 0;
    std::size_t n = 0;
    while (text[n] != L'\0') ++n;
    while (n > 0 && (text[n - 1] == L' ' || (text[n - 1] >= L'\t' && text[n - 1] <= L'\r'))) --n;
    text[n] = L'\0';
    return n;
}

}  // namespace krasio
