// Opening one driver of the list: at most one driver object is open in the
// process, reachable through currentDriver.
#include <objbase.h>

#include <cstring>

#include "drivers/current_driver.h"
#include "drivers/driver_list.h"

namespace krasio {

bool DriverList::open_entry(DriverEntry& entry) {
    if (entry.driverObject != nullptr) return false;
    // Create into a local and publish only a fully created object, so a
    // failed creation leaves nothing half-recorded in the slot.
    IASIO* created = nullptr;
    const HRESULT hr = CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, entry.clsid,
                                        reinterpret_cast<void**>(&created));
    if (hr != S_OK || created == nullptr) {
        if (created != nullptr) created->Release();
        return false;
    }
    entry.driverObject = created;
    currentIndex = entry.id;
    currentDriver.store(created);
    return true;
}

bool DriverList::load_by_name(const wchar_t* name) {
    remove_current();
    if (name == nullptr) return false;
    for (int id = 0; id < count_; ++id) {
        DriverEntry* entry = find(id);
        if (entry != nullptr && wcscmp(entry->name, name) == 0) return open_entry(*entry);
    }
    return false;
}

bool DriverList::load_by_id(const GUID& id) {
    remove_current();
    for (int index = 0; index < count_; ++index) {
        DriverEntry* entry = find(index);
        if (entry != nullptr && std::memcmp(&entry->clsid, &id, sizeof(GUID)) == 0) return open_entry(*entry);
    }
    return false;
}

}  // namespace krasio
