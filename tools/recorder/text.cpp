/*
 * Wraps Windows calls that fill caller-sized or system-allocated buffers and returns ordinary
 * strings, empty when a conversion fails.
 */
#include "text.h"

#include <objbase.h>

#include <cstdio>

namespace krrec {

std::string to_utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    // The first call only measures and the second fills. Passing the length explicitly means that
    // no terminator is counted and embedded nulls survive.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring to_wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    // With no flags set, malformed UTF-8 is replaced rather than making the call fail.
    const int chars = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (chars <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), chars);
    return out;
}

std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    // FormatMessageW allocated this buffer itself, so it is released with LocalFree, after the
    // text was copied.
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    // Also covers a message that consisted only of the characters trimmed above.
    if (text.empty()) {
        char fallback[48];
        std::snprintf(fallback, sizeof fallback, "Windows error %lu", static_cast<unsigned long>(code));
        return fallback;
    }
    return to_utf8(text);
}

std::wstring guid_text(const GUID& id) {
    // The braced form takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    if (StringFromGUID2(id, text, 40) <= 0) return std::wstring();
    return text;
}

}  // namespace krrec
