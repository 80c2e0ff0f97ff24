// Bounded texts for messages and records: formatting, widening of narrow
// texts, trimming. Pure code, no system calls.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace krasio {

// Bounded formatting of log messages. Understands exactly the conversions the
// library's messages use: %ls (wide text, null prints "(null)"), %d (int) and
// %%. Anything else is a formatting error.
//
// Formats fmt with args into out, writing at most capacity characters, the
// terminator included; out is always terminated when capacity > 0. Returns
// the full length of the message without the terminator (whether or not it
// fitted), or -1 when fmt holds an unknown conversion. With capacity 0, out
// may be null and nothing is written: that measures the message.
int format_message(wchar_t* out, std::size_t capacity, const wchar_t* fmt, std::va_list args);

// Narrow driver and exception texts made wide for messages and records.
// Every byte becomes one UTF-16 unit, taken as a signed byte and
// sign-extended: 0x00-0x7F keep their value, 0x80-0xFF become 0xFF80-0xFFFF.
// No code page is involved.
//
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
