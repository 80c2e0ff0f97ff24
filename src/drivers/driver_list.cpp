#include "drivers/driver_list.h"

#include <objbase.h>

#include <cwctype>
#include <new>

#include "drivers/process_device.h"
#include "drivers/driver_text.h"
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

bool is_file(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A server path without a folder part ("driver.dll") is what COM hands to
// LoadLibrary, which looks for it along the DLL search path (the program's
// folder, the system folders, ...): it exists when SearchPathW finds it
// there, whatever the current folder. Any other path is tested as stored, and
// so is a name holding an environment-variable reference, which is never
// expanded.
bool server_file_exists(const wchar_t* path) {
    const bool bareName = path[0] != L'\0' && wcspbrk(path, L"\\/:%") == nullptr;
    if (!bareName) return is_file(path);
    wchar_t found[MAX_PATH];
    const DWORD chars = SearchPathW(nullptr, path, nullptr, MAX_PATH, found, nullptr);
    return chars > 0 && chars < MAX_PATH && is_file(found);
}

// A well-formed class id in registry text form, lower-cased: braces around
// 8-4-4-4-12 hexadecimal digits, nothing else.
bool is_well_formed_clsid(const wchar_t* text) {
    static const wchar_t kPattern[] = L"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    std::size_t i = 0;
    for (; kPattern[i] != L'\0'; ++i) {
        const wchar_t c = text[i];
        if (kPattern[i] == L'x') {
            if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
        } else if (c != kPattern[i]) {
            return false;
        }
    }
    return text[i] == L'\0';
}

// The server path of the class key, read as the walk reads it.
int read_server_path(HKEY classes, const wchar_t* name, wchar_t* path, unsigned pathChars) {
    RegistryKey classKey;
    RegistryKey server;
    RegistryText value;
    if (!classKey.open(classes, name) || !server.open(classKey.get(), L"InprocServer32") ||
        !read_registry_text(server.get(), nullptr, value)) {
        return -1;
    }
    copy_bounded(path, pathChars, value.text);
    return server_file_exists(path) ? 0 : -1;
}

// The subkey count and last change of a key: enumeration by index sees a
// consistent list only while these stay the same.
struct KeyState {
    DWORD subkeys = 0;
    FILETIME changed{};
    bool operator==(const KeyState& o) const {
        return subkeys == o.subkeys && changed.dwLowDateTime == o.changed.dwLowDateTime &&
               changed.dwHighDateTime == o.changed.dwHighDateTime;
    }
};

KeyState key_state(HKEY key) {
    KeyState state;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &state.subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, &state.changed);
    return state;
}

bool read_subkey_name(HKEY key, DWORD index, wchar_t (&name)[kRegistryKeyNameChars], void*) {
    return enum_registry_subkey(key, index, name);
}

}  // namespace

const SubkeyReader kRegistrySubkeys = {&read_subkey_name, nullptr};

int find_server_path_by_walk(wchar_t* clsidText, wchar_t* path, unsigned pathChars, const SubkeyReader& subkeys) {
    lower_in_place(clsidText);
    RegistryKey classes;
    if (!classes.open(HKEY_CLASSES_ROOT, L"clsid")) return -1;

    // Another program adding or removing classes while the walk runs shifts
    // the indices, so the walk can step over the one it looks for: a walk
    // that found nothing while the key changed is done again (a few times at
    // most; classes being registered without end would otherwise hold
    // construction up).
    for (int attempt = 0; attempt < 8; ++attempt) {
        const KeyState before = key_state(classes.get());
        wchar_t name[kRegistryKeyNameChars];
        for (DWORD index = 0; subkeys.read(classes.get(), index, name, subkeys.context); ++index) {
            lower_in_place(name);
            if (wcscmp(name, clsidText) != 0) continue;
            return read_server_path(classes.get(), name, path, pathChars);
        }
        if (key_state(classes.get()) == before) break;
    }
    return -1;
}

// The walk compares every subkey name, lower-cased, with the lower-cased
// text and reads the first equal one. For a well-formed class id the names
// equal to it are exactly its upper/lower-case variants, of which the
// registry (case-insensitive) holds at most one, and which opening the text
// by name finds: the same key, or none, without the walk. Any other text
// (braces missing, a backslash, which opening would take for a path,
// characters beyond ASCII, whose case rules may differ) takes the walk.
int find_server_path(wchar_t* clsidText, wchar_t* path, unsigned pathChars) {
    lower_in_place(clsidText);
    if (!is_well_formed_clsid(clsidText)) return find_server_path_by_walk(clsidText, path, pathChars, kRegistrySubkeys);
    RegistryKey classes;
    if (!classes.open(HKEY_CLASSES_ROOT, L"clsid")) return -1;
    return read_server_path(classes.get(), clsidText, path, pathChars);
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
        release_driver(head->driverObject, nullptr);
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

void DriverList::remove_current(DriverFault* fault) {
    if (currentIndex != -1) {
        DriverEntry* entry = find(currentIndex);
        if (entry != nullptr && entry->driverObject != nullptr) {
            IASIO* object = entry->driverObject;
            entry->driverObject = nullptr;
            // The slot is emptied only of this list's own driver: another
            // instance's list, holding nothing, never cuts the holder off.
            IASIO* expected = object;
            processDevice.driver.compare_exchange_strong(expected, nullptr);
            release_driver(object, fault);
        }
    }
    currentIndex = -1;
}

}  // namespace krasio
