// A private view of HKEY_LOCAL_MACHINE for one test process: the process's
// HKLM is redirected to a fresh key under HKCU, so the driver list sees only
// the driver keys a test writes. Class registrations go to the prefix's real
// HKEY_CLASSES_ROOT under fresh class ids and are removed again.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace krasio::test {

class RegistryView {
public:
    RegistryView();
    ~RegistryView();
    RegistryView(const RegistryView&) = delete;
    RegistryView& operator=(const RegistryView&) = delete;

    // HKLM\software\asio\<key> with optional "clsid" and "description".
    void add_driver(const std::wstring& key, const std::optional<std::wstring>& clsid,
                    const std::optional<std::wstring>& description = std::nullopt);
    // Any value under a driver key, with its raw bytes and type.
    void set_driver_value(const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                          DWORD bytes);
    // Creates HKLM\software\asio with no driver keys.
    void add_empty_asio_key();

    // A new class id in the real HKCR whose InprocServer32 default value is
    // serverPath (stored as REG_SZ, exactly as given). Returns its text form.
    std::wstring add_class(const std::wstring& serverPath);
    // The same under a key name of the caller's (any case, any text).
    void add_class_named(const std::wstring& keyName, const std::wstring& serverPath);

private:
    HKEY root_ = nullptr;
    std::wstring rootPath_;
    std::vector<std::wstring> classes_;
};

// Registry text form of a GUID.
std::wstring guid_text(const GUID& id);
// The text form of a fresh GUID that nothing has registered.
std::wstring new_guid_text();

// Upper- or lower-cased copy of an ASCII text.
std::wstring upper(std::wstring text);
std::wstring lower(std::wstring text);

}  // namespace krasio::test
