// The cut of a driver's display name to a caller's buffer (driver_name):
// whole when it fits, otherwise its first capacity - 4 characters and "...";
// never a write outside the buffer, whatever the capacity.
//
// Input layout: 2 bytes capacity (characters, modulo 1100), then the name as
// 16-bit units, at most 512 of them (a list entry's field), terminated or not.
#include <cstdint>

#include "drivers/driver_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t capacity = input.u16() % 1100;
    std::size_t nameChars = input.rest_size() / 2;
    if (nameChars > 512) nameChars = 512;
    auto name = fuzz::exact_block<wchar_t>(nameChars);
    for (std::size_t i = 0; i < nameChars; ++i) name[i] = static_cast<wchar_t>(input.u16());

    const wchar_t kUntouched = 0xBEEF;
    auto buffer = fuzz::exact_block<wchar_t>(capacity);
    for (std::size_t i = 0; i < capacity; ++i) buffer[i] = kUntouched;

    const std::size_t written = krasio::truncate_name(name.get(), nameChars, buffer.get(), capacity);

    std::size_t length = 0;
    while (length < nameChars && name[length] != L'\0') ++length;
    if (capacity == 0) {
        FUZZ_CHECK(written == 0);
        return 0;
    }
    std::size_t kept;  // characters of the name at the front
    bool ellipsis = false;
    if (length < capacity) {
        kept = length;
    } else if (capacity < 4) {
        kept = capacity - 1;
    } else {
        kept = capacity - 4;
        ellipsis = true;
    }
    const std::size_t total = kept + (ellipsis ? 3 : 0);
    FUZZ_CHECK(written == total);
    FUZZ_CHECK(total < capacity);
    for (std::size_t i = 0; i < kept; ++i) FUZZ_CHECK(buffer[i] == name[i]);
    for (std::size_t i = kept; i < total; ++i) FUZZ_CHECK(buffer[i] == L'.');
    FUZZ_CHECK(buffer[total] == L'\0');
    for (std::size_t i = total + 1; i < capacity; ++i) FUZZ_CHECK(buffer[i] == kUntouched);
    return 0;
}
