/*
 * Formats log messages, widens byte strings and trims trailing whitespace. format_message walks
 * the format once and pushes each character through a Sink, which goes on counting past the
 * buffer's end, so the same code measures with a null buffer and writes with a real one. Each pass
 * consumes its va_list, so a caller that measures first needs a copy.
 */
#include "log/text.h"

namespace krasio {

namespace {

// Appends to a bounded buffer while counting the full length.
class Sink {
public:
    Sink(wchar_t* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    void put(wchar_t c) {
        // The + 1 reserves the last slot for the terminator: with capacity 4, only indexes 0 to 2
        // take characters.
        if (out_ != nullptr && length_ + 1 < capacity_) out_[length_] = c;
        ++length_;
    }
    void put(const wchar_t* text) {
        for (; *text != L'\0'; ++text) put(*text);
    }
    void finish() {
        if (out_ == nullptr || capacity_ == 0) return;
        out_[length_ < capacity_ ? length_ : capacity_ - 1] = L'\0';
    }
    std::size_t length() const { return length_; }

private:
    wchar_t* out_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

void put_decimal(Sink& sink, int value) {
    // Work in unsigned arithmetic so the most negative int has a magnitude.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    wchar_t digits[12];
    int count = 0;
    // Digits emerge lowest first and are sent in reverse: 120 is collected as 0, 2, 1. Testing
    // after the first digit makes zero print as 0.
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    if (value < 0) sink.put(L'-');
    while (count > 0) sink.put(digits[--count]);
}

}  // namespace

int format_message(wchar_t* out, std::size_t capacity, const wchar_t* fmt, std::va_list args) {
    if (fmt == nullptr) return -1;
    Sink sink(out, capacity);
    for (const wchar_t* p = fmt; *p != L'\0'; ++p) {
        if (*p != L'%') {
            sink.put(*p);
            continue;
        }
        ++p;
        if (*p == L'%') {
            sink.put(L'%');
        } else if (*p == L'd') {
            put_decimal(sink, va_arg(args, int));
        } else if (p[0] == L'l' && p[1] == L's') {
            ++p;
            const wchar_t* text = va_arg(args, const wchar_t*);
            sink.put(text != nullptr ? text : L"(null)");
        } else {
            // A lone % at the end of the format also lands here, before the loop can step past the
            // terminator.
            sink.finish();
            return -1;
        }
    }
    sink.finish();
    const std::size_t length = sink.length();
    return length > 0x7fffffffu ? -1 : static_cast<int>(length);
}

std::size_t widen(const char* src, std::size_t srcMax, wchar_t* dst, std::size_t dstChars) {
    if (dst == nullptr || dstChars == 0) return 0;
    std::size_t n = 0;
    if (src != nullptr) {
        // The srcMax test comes before src[n] is read, so a source without a terminator is not
        // overrun.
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
