// Narrow driver and exception texts made wide for messages and records.
// Every byte becomes one UTF-16 unit, taken as a signed byte and
// sign-extended: 0x00-0x7F keep their value, 0x80-0xFF become 0xFF80-0xFFFF.
// No code page is involved. Pure code.
#pragma once

#include <cstddef>

namespace krasio {

// Widens src up to its terminator or srcMax bytes, whichever comes first,
// into dst (dstChars characters, terminator included; always terminated when
// dstChars > 0). Returns the number of characters written before the
// terminator. A null src gives an empty text.
std::size_t widen(const char* src, std::size_t srcMax, wchar_t* dst, std::size_t dstChars);

// Removes the white space (space, tab, CR, LF, VT, FF) a driver leaves at
// the end of a text, e.g. a closing newline; returns the length left.
std::size_t trim_trailing_space(wchar_t* text);

// One byte as the unit widen makes of it.
inline wchar_t widen_byte(char byte) {
    return static_cast<wchar_t>(static_cast<unsigned short>(static_cast<short>(static_cast<signed char>(byte))));
}

}  // namespace krasio
