/*
 * Resolves the DEVICE argument to a position in the device vector by trying the match rules from
 * strictest to loosest, returning at the first that decides.
 */
#include "device_match.h"

#include <cwctype>

namespace krrec {
namespace {

bool all_digits(const std::wstring& text) {
    // Nine digits at most keep the value within a 32-bit int, so std::stoi below cannot overflow;
    // a longer run of digits is treated as a name.
    if (text.empty() || text.size() > 9) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

bool equal_ignoring_case(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<std::wint_t>(a[i])) != std::towlower(static_cast<std::wint_t>(b[i]))) return false;
    return true;
}

}  // namespace

Match match_device(const std::vector<DeviceEntry>& devices, const std::wstring& query) {
    if (all_digits(query)) {
        const int index = std::stoi(query);
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].index == index) return {MatchKind::Found, static_cast<int>(i)};
        // A number is final: a device whose name is that number is not looked for.
        return {MatchKind::NoSuchIndex, -1};
    }
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == query) return {MatchKind::Found, static_cast<int>(i)};
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (equal_ignoring_case(devices[i].clsid, query)) return {MatchKind::Found, static_cast<int>(i)};
    Match found{MatchKind::NoMatch, -1};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!equal_ignoring_case(devices[i].name, query)) continue;
        // A second hit makes the query ambiguous: "foo" with devices "Foo" and "FOO". The query
        // "FOO" was already settled by the exact pass.
        if (found.kind == MatchKind::Found) return {MatchKind::Ambiguous, -1};
        found = {MatchKind::Found, static_cast<int>(i)};
    }
    return found;
}

}  // namespace krrec
