// Self-registration (regsvr32): the COM class keys under HKCR\CLSID and the
// ASIO driver keys under HKLM\Software\ASIO, for every class of the server,
// with the registry profile that makes class 0 a demo device.
#include <windows.h>
#include <olectl.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "com_server.h"
#include "krsim.h"

namespace {

const wchar_t kAsioRoot[] = L"Software\\ASIO";

bool set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Creates (or opens) root\path and sets the given name/value pairs.
bool write_key(HKEY root, const std::wstring& path,
               std::initializer_list<std::pair<const wchar_t*, std::wstring>> values) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const auto& [name, value] : values) ok = set_string(key, name, value) && ok;
    RegCloseKey(key);
    return ok;
}

// Deletes root\path with its subkeys; a key that is already gone is fine.
bool delete_key(HKEY root, const std::wstring& path) {
    const LONG result = RegDeleteTreeW(root, path.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return false;
    // RegDeleteTreeW empties the key; some systems leave the key itself.
    const LONG removed = RegDeleteKeyW(root, path.c_str());
    return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
}

std::wstring module_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(krsim::this_module(), path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

STDAPI DllRegisterServer() {
    const std::wstring path = module_path();
    if (path.empty()) return SELFREG_E_CLASS;
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) {
        const std::wstring clsid = KrSimClassIdText(index);
        const std::wstring name = KrSimClassName(index);
        const std::wstring classKey = L"CLSID\\" + clsid;
        if (!write_key(HKEY_CLASSES_ROOT, classKey, {{nullptr, name}}) ||
            !write_key(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32",
                       {{nullptr, path}, {L"ThreadingModel", L"Apartment"}}) ||
            !write_key(HKEY_LOCAL_MACHINE, std::wstring(kAsioRoot) + L"\\" + name,
                       {{L"CLSID", clsid}, {L"Description", name}}))
            return SELFREG_E_CLASS;
        // Class 0 is the demo device: two distinct tones in real time. The
        // code defaults stay stepped for the tests that drive the clock.
        if (index == 0 && !write_key(HKEY_LOCAL_MACHINE, std::wstring(kAsioRoot) + L"\\" + name,
                                     {{KRSIM_REG_CLOCK, L"paced"}, {KRSIM_REG_TONES, L"440,1000"}}))
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    bool ok = true;
    for (int index = 0; index < KRSIM_CLASS_COUNT; ++index) {
        ok = delete_key(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + KrSimClassIdText(index)) && ok;
        ok = delete_key(HKEY_LOCAL_MACHINE, std::wstring(kAsioRoot) + L"\\" + KrSimClassName(index)) && ok;
    }
    return ok ? S_OK : SELFREG_E_CLASS;
}
