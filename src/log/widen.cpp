#include "log/widen.h"

namespace krasio {

std::size_t widen(const char* src, std::size_t srcMax, wchar_t* dst, std::size_t dstChars) {
    if (dst == nullptr || dstChars == 0) return 0;
    std::size_t n = 0;
    if (src != nullptr) {
        for (; n < srcMax && n + 1 < dstChars && src[n] != '\0'; ++n) dst[n] = widen_byte(src[n]);
    }
    dst[n] = L'\0';
    return n;
}

}  // namespace krasio
