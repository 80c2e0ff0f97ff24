// Bounded formatting of log messages. Understands exactly the conversions the
// library's messages use: %ls (wide text, null prints "(null)"), %d (int) and
// %%. Anything else is a formatting error. Pure code, no system calls.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace krasio {

// Formats fmt with args into out, writing at most capacity characters, the
// terminator included; out is always terminated when capacity > 0. Returns
// the full length of the message without the terminator (whether or not it
// fitted), or -1 when fmt holds an unknown conversion. With capacity 0, out
// may be null and nothing is written: that measures the message.
int format_message(wchar_t* out, std::size_t capacity, const wchar_t* fmt, std::va_list args);

}  // namespace krasio
