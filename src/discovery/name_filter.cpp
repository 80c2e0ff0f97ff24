/*
 * Searches a lowercased, bounded copy of a driver name for two wrapper markers.
 */
#include "discovery/name_filter.h"

#include <cwchar>
#include <cwctype>

namespace krasio {

bool is_asio4all_name(const wchar_t* name, std::size_t capacity) {
    wchar_t lowered[512];
    std::size_t n = 0;
    // Capacity is tested before name[n] is read; at most 511 characters are copied, leaving room
    // for the terminator.
    for (; n < capacity && n + 1 < sizeof(lowered) / sizeof(lowered[0]) && name[n] != L'\0'; ++n) {
        lowered[n] = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(name[n])));
    }
    lowered[n] = L'\0';
    return std::wcsstr(lowered, L"asio4all") != nullptr || std::wcsstr(lowered, L"generic low latency asio") != nullptr;
}

}  // namespace krasio
