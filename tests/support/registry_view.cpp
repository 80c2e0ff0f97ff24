/*
 * Gives a test its own HKEY_LOCAL_MACHINE by overriding the predefined key with a fresh one under
 * HKEY_CURRENT_USER. Driver keys are written through root_, the same key that the process then
 * sees as HKLM. Class registrations go to HKEY_CLASSES_ROOT and are remembered by name so that the
 * destructor can delete them. Failed registry writes throw, while failures during clean-up are
 * ignored.
 */
#include "registry_view.h"

#include <objbase.h>

#include <atomic>
#include <cwctype>
#include <stdexcept>

namespace krasio::test {
namespace {

void check(LONG result, const char* what) {
    if (result != ERROR_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(result));
}

// Opens the key if it exists and creates any missing levels of the path otherwise. The caller
// closes the handle.
HKEY create_key(HKEY parent, const std::wstring& path) {
    HKEY key = nullptr;
    check(RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
          "RegCreateKeyExW");
    return key;
}

// The byte count includes the terminating null: "Apartment" has 9 characters, so (9 + 1) * 2 = 20
// bytes. A null name sets the key's default value.
void set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
    check(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
          "RegSetValueExW");
}

}  // namespace

std::wstring guid_text(const GUID& id) {
    // The braced form takes 38 characters and a null, 39 in all, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

std::wstring new_guid_text() {
    GUID id;
    if (CoCreateGuid(&id) != S_OK) throw std::runtime_error("CoCreateGuid failed");
    return guid_text(id);
}

std::wstring upper(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

RegistryView::RegistryView() {
    static std::atomic<int> counter{0};
    // Process id and tick count separate test processes; the counter separates views that one
    // process creates within the same tick.
    rootPath_ = L"Software\\KrAsioTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(counter++);
    root_ = create_key(HKEY_CURRENT_USER, rootPath_);
    check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_), "RegOverridePredefKey");
}

RegistryView::~RegistryView() {
    // The override is lifted first, so HKLM no longer points at the key when it is closed and
    // deleted.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, rootPath_.c_str());
    for (const auto& clsid : classes_) RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + clsid).c_str());
}

void RegistryView::add_empty_asio_key() { RegCloseKey(create_key(root_, L"software\\asio")); }

void RegistryView::add_driver(const std::wstring& key, const std::optional<std::wstring>& clsid,
                              const std::optional<std::wstring>& description) {
    HKEY driver = create_key(root_, L"software\\asio\\" + key);
    // An absent optional writes no value, while an empty string writes an empty one. Adding the
    // same key again keeps any value not given this time.
    if (clsid) set_string(driver, L"clsid", *clsid);
    if (description) set_string(driver, L"description", *description);
    RegCloseKey(driver);
}

void RegistryView::set_driver_value(const std::wstring& key, const std::wstring& name, DWORD type,
                                    const void* data, DWORD bytes) {
    HKEY driver = create_key(root_, L"software\\asio\\" + key);
    // Data goes in exactly as passed, with no terminator added, so a test can store a string
    // without its null or a value of an unexpected type.
    check(RegSetValueExW(driver, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes), "RegSetValueExW");
    RegCloseKey(driver);
}

std::wstring RegistryView::add_class(const std::wstring& serverPath) {
    const std::wstring text = new_guid_text();
    add_class_named(text, serverPath);
    return text;
}

void RegistryView::add_class_named(const std::wstring& keyName, const std::wstring& serverPath) {
    HKEY server = create_key(HKEY_CLASSES_ROOT, L"CLSID\\" + keyName + L"\\InprocServer32");
    set_string(server, nullptr, serverPath);
    set_string(server, L"ThreadingModel", L"Apartment");
    RegCloseKey(server);
    // The destructor deletes the whole CLSID subkey of this name, including anything that was
    // there before.
    classes_.push_back(keyName);
}

}  // namespace krasio::test
