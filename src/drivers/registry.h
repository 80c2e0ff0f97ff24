// Bounded reads of the registry entries drivers leave on installation. A value
// is read as at most 512 bytes whatever its type and always terminated at what
// was read; key names are enumerated into 512-character buffers. Class ids
// are written in the registry's text form.
#pragma once

#include <windows.h>

#include <cstddef>

namespace krasio {

const std::size_t kRegistryValueBytes = 512;
const std::size_t kRegistryKeyNameChars = 512;

// A value as text: up to 256 characters read plus the terminator.
struct RegistryText {
    wchar_t text[kRegistryValueBytes / sizeof(wchar_t) + 1];
};

// Reads value name (null: the default value) of key. False when it is absent
// or longer than 512 bytes.
bool read_registry_text(HKEY key, const wchar_t* name, RegistryText& out);

// Name of subkey index of key; false when enumeration reports anything but
// success (the end of the list included).
bool enum_registry_subkey(HKEY key, DWORD index, wchar_t (&name)[kRegistryKeyNameChars]);

// The registry text form of a class id: braces around 32 upper-case hex
// digits grouped 8-4-4-4-12.
struct ClsidText {
    wchar_t text[40];
};

ClsidText clsid_text(const GUID& id);

// Closes a key on leaving scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool open(HKEY parent, const wchar_t* path) {
        return RegOpenKeyExW(parent, path, 0, KEY_READ, &key_) == ERROR_SUCCESS;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace krasio
