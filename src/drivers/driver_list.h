// The installed drivers, read once from the registry: one entry per driver
// key whose COM server file exists, numbered from 0 in enumeration order. The
// list also holds the one open driver object (see loader.cpp for opening).
//
// Not thread-safe: the host's thread and the probe thread take turns.
#pragma once

#include <windows.h>

#include "asio/asio.h"
#include "drivers/com_apartment.h"
#include "drivers/driver_fault.h"
#include "drivers/registry.h"

namespace krasio {

const int kDriverErrorBadArgument = -5001;
const int kDriverErrorNotFound = -5003;
const int kDriverNameChars = 512;

struct DriverEntry {
    int id = 0;
    GUID clsid{};  // all zero when the registry text did not parse
    wchar_t name[kDriverNameChars] = {};
    IASIO* driverObject = nullptr;
    DriverEntry* next = nullptr;
};

class DriverList {
public:
    // Scans the registry. When at least one driver qualifies, enters a COM
    // apartment on the constructing thread.
    DriverList();
    // Closes the open driver, frees the entries and leaves the apartment.
    ~DriverList();
    DriverList(const DriverList&) = delete;
    DriverList& operator=(const DriverList&) = delete;

    int count() const { return count_; }
    int current_index() const { return currentIndex; }
    DriverEntry* find(int id) const;

    // Copies the name of entry id into buffer (size characters): whole when
    // it fits, else cut to size - 1 characters ending in "..." (no ellipsis
    // below 4 characters). Never writes past size; writes nothing for size
    // <= 0. Returns 0, kDriverErrorBadArgument or kDriverErrorNotFound.
    int driver_name(int id, wchar_t* buffer, int size) const;

    // Open a driver (closing the open one first). False when no entry
    // matches, the entry is already open, or creation fails (a creation or
    // release that throws is recorded in fault).
    bool load_by_name(const wchar_t* name, DriverFault* fault = nullptr);
    bool load_by_id(const GUID& id, DriverFault* fault = nullptr);
    // What the last load's creation of the driver object returned: S_OK when
    // it succeeded or no creation was tried (no entry matched, the entry was
    // open, or the creation threw).
    HRESULT create_result() const { return createResult_; }

    // Releases the open driver object, if any, and takes it out of
    // processDevice.driver when it is there (a list that has nothing open leaves the
    // slot alone). A Release that throws is recorded in fault; the object is
    // let go anyway.
    void remove_current(DriverFault* fault = nullptr);

private:
    void add_entry(HKEY asioKey, const wchar_t* keyName);
    bool open_entry(DriverEntry& entry, DriverFault* fault);

    DriverEntry* head = nullptr;
    DriverEntry* tail = nullptr;
    int count_ = 0;
    int currentIndex = -1;
    HRESULT createResult_ = S_OK;
    ComApartment apartment;
};

// Finds the server file of a class id under HKEY_CLASSES_ROOT\clsid, comparing
// key names case-insensitively. clsidText is lower-cased in place. Returns 0
// when the InprocServer32 path names an existing file (a bare file name: one
// on the DLL search path), else -1. A well-formed class id is opened by name;
// other texts are compared with every subkey name in index order.
int find_server_path(wchar_t* clsidText, wchar_t* path, unsigned pathChars);

// How the walk reads subkey names by index: the registry itself
// (kRegistrySubkeys), or a test's reader that changes the key at a chosen
// point of the walk.
struct SubkeyReader {
    bool (*read)(HKEY key, DWORD index, wchar_t (&name)[kRegistryKeyNameChars], void* context);
    void* context;
};
extern const SubkeyReader kRegistrySubkeys;

// The same by comparing every subkey name in index order, whatever the text:
// the result find_server_path must equal for every registry content. A walk
// that found nothing while the key changed (subkey count or last write time)
// is done again, up to eight walks in all.
int find_server_path_by_walk(wchar_t* clsidText, wchar_t* path, unsigned pathChars,
                             const SubkeyReader& subkeys = kRegistrySubkeys);

}  // namespace krasio
