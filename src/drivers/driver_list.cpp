#include "drivers/driver_list.h"

#include <objbase.h>

#include <cwctype>
#include <new>

#include "drivers/current_driver.h"
#include "drivers/name_truncation.h"
#include "drivers/registry.h"

namespace krasio {
namespace {

void lower_in_place(wchar_t* text) {
    for (; *text != L'\0'; ++text) *text = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*text)));
}

// Copies at most capacity - 1 characters of src and terminates.
void copy_bounded(wchar_t* dst, std::size_t capacity, const wchar_t* src) {
    std::size_t n = 0;
    for (; n + 1 < capacity && src[n] != L'\0'; ++n) dst[n] = src[n];
    dst[n] = L'\0';
}

bool is_existing_file(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

int find_server_path(wchar_t* clsidText, wchar_t* path, unsigned pathChars) {
    lower_in_place(clsidText);
    RegistryKey classes;
    if (!classes.open(HKEY_CLASSES_ROOT, L"clsid")) return -1;

    wchar_t name[kRegistryKeyNameChars];
    for (DWORD index = 0; enum_registry_subkey(classes.get(), index, name); ++index) {
        lower_in_place(name);
        if (wcscmp(name, clsidText) != 0) continue;

        RegistryKey classKey;
        RegistryKey server;
        RegistryText value;
        if (!classKey.open(classes.get(), name) || !server.open(classKey.get(), L"InprocServer32") ||
            !read_registry_text(server.get(), nullptr, value)) {
            return -1;
        }
        copy_bounded(path, pathChars, value.text);
        return is_existing_file(path) ? 0 : -1;
    }
    return -1;
}

DriverList::DriverList() {
    RegistryKey asio;
    if (asio.open(HKEY_LOCAL_MACHINE, L"software\\asio")) {
        wchar_t keyName[kRegistryKeyNameChars];
        for (DWORD index = 0; enum_registry_subkey(asio.get(), index, keyName); ++index) {
            add_entry(asio.get(), keyName);
        }
    }
    if (count_ > 0) apartment.enter();
}

void DriverList::add_entry(HKEY asioKey, const wchar_t* keyName) {
    RegistryKey driverKey;
    if (!driverKey.open(asioKey, keyName)) return;
    RegistryText clsid;
    if (!read_registry_text(driverKey.get(), L"clsid", clsid)) return;
    wchar_t serverPath[kRegistryValueBytes / sizeof(wchar_t) + 1];
    if (find_server_path(clsid.text, serverPath, sizeof(serverPath) / sizeof(serverPath[0])) != 0) return;

    DriverEntry* entry = new (std::nothrow) DriverEntry;
    if (entry == nullptr) return;
    entry->id = count_;
    if (CLSIDFromString(clsid.text, &entry->clsid) != NOERROR) entry->clsid = GUID{};

    RegistryText description;
    if (read_registry_text(driverKey.get(), L"description", description)) {
        copy_bounded(entry->name, kDriverNameChars, description.text);
    } else {
        copy_bounded(entry->name, kDriverNameChars, keyName);
    }

    if (tail == nullptr) {
        head = entry;
    } else {
        tail->next = entry;
    }
    tail = entry;
    ++count_;
}

DriverList::~DriverList() {
    remove_current();
    const bool hadEntries = head != nullptr;
    while (head != nullptr) {
        DriverEntry* next = head->next;
        if (head->driverObject != nullptr) head->driverObject->Release();
        delete head;
        head = next;
    }
    tail = nullptr;
    count_ = 0;
    if (hadEntries) apartment.leave();
}

DriverEntry* DriverList::find(int id) const {
    for (DriverEntry* entry = head; entry != nullptr; entry = entry->next) {
        if (entry->id == id) return entry;
    }
    return nullptr;
}

int DriverList::driver_name(int id, wchar_t* buffer, int size) const {
    if (buffer == nullptr || size <= 0) return kDriverErrorBadArgument;
    const DriverEntry* entry = find(id);
    if (entry == nullptr) return kDriverErrorNotFound;

    truncate_name(entry->name, kDriverNameChars, buffer, static_cast<std::size_t>(size));
    return 0;
}

void DriverList::remove_current() {
    if (currentIndex != -1) {
        DriverEntry* entry = find(currentIndex);
        if (entry != nullptr && entry->driverObject != nullptr) {
            entry->driverObject->Release();
            entry->driverObject = nullptr;
        }
    }
    currentDriver.store(nullptr);
    currentIndex = -1;
}

}  // namespace krasio
