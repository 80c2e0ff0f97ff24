#include "drivers/registry.h"

#include <objbase.h>

#include "drivers/driver_text.h"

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
    static_assert(sizeof(wchar_t) == 2, "registry text is UTF-16");
    terminate_registry_text(out.text, sizeof out.text, bytes);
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

ClsidText clsid_text(const GUID& id) {
    ClsidText out;
    if (StringFromGUID2(id, out.text, static_cast<int>(sizeof(out.text) / sizeof(out.text[0]))) == 0) {
        out.text[0] = L'\0';
    }
    return out;
}

}  // namespace krasio
