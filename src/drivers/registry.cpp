#include "drivers/registry.h"

namespace krasio {

bool read_registry_text(HKEY key, const wchar_t* name, RegistryText& out) {
    DWORD bytes = static_cast<DWORD>(kRegistryValueBytes);
    const LONG r = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(out.text), &bytes);
    if (r != ERROR_SUCCESS) {
        out.text[0] = L'\0';
        return false;
    }
    // The stored value may lack a terminator, or be of another type with an
    // odd length: end the text at what was actually read.
    std::size_t chars = bytes / sizeof(wchar_t);
    if (chars > kRegistryValueBytes / sizeof(wchar_t)) chars = kRegistryValueBytes / sizeof(wchar_t);
    out.text[chars] = L'\0';
    return true;
}

bool enum_registry_subkey(HKEY key, DWORD index, wchar_t (&name)[kRegistryKeyNameChars]) {
    DWORD chars = static_cast<DWORD>(kRegistryKeyNameChars);
    const LONG r = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) {
        name[0] = L'\0';
        return false;
    }
    name[chars < kRegistryKeyNameChars ? chars : kRegistryKeyNameChars - 1] = L'\0';
    return true;
}

}  // namespace krasio
