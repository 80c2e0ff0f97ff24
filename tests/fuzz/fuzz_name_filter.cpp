// The filter that recognises ASIO4ALL-style names: "asio4all" or "generic
// low latency asio" anywhere in the name, in any letter case, reading no
// character beyond the name's capacity or terminator.
//
// Input layout: 2 bytes capacity (characters, modulo 600), then the name as
// 16-bit units. When the capacity exceeds the units given, the name gets a
// terminator after them, as a caller's name must have. Inputs whose text is
// mostly ASCII are more interesting, so a unit whose high byte is 0x01
// stands for its low byte alone (an ASCII character).
#include <cstdint>
#include <cwctype>
#include <string>

#include "discovery/name_filter.h"
#include "fuzz_support.h"

namespace {

// The reference: ASCII letters folded by hand, a plain search.
bool contains_needle(const std::u32string& folded) {
    return folded.find(U"asio4all") != std::u32string::npos ||
           folded.find(U"generic low latency asio") != std::u32string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t capacity = input.u16() % 600;
    const std::size_t units = input.rest_size() / 2;
    const std::size_t blockChars = capacity > units ? units + 1 : units;
    auto name = fuzz::exact_block<wchar_t>(blockChars);
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t unit = input.u16();
        name[i] = static_cast<wchar_t>((unit >> 8) == 0x01 ? (unit & 0xFF) : unit);
    }
    if (blockChars > units) name[units] = L'\0';

    const bool filtered = krasio::is_asio4all_name(name.get(), capacity);

    // Names come from 512-character fields: at most 511 characters.
    std::size_t length = 0;
    while (length < capacity && name[length] != L'\0') ++length;
    if (length > 511) return 0;
    std::u32string folded;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t c = static_cast<std::uint32_t>(name[i]);
        // A non-ASCII character that the locale's lower-case mapping turns
        // into an ASCII letter (e.g. the Kelvin sign) leaves the result to
        // the locale: not checked.
        if (c >= 0x80 && static_cast<std::uint32_t>(std::towlower(static_cast<std::wint_t>(c))) < 0x80) return 0;
        folded.push_back(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
    }
    FUZZ_CHECK(filtered == contains_needle(folded));
    return 0;
}
