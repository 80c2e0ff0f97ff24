// Opening one driver of the list: at most one driver object is open in the
// process, reachable through processDevice.driver.
#include <objbase.h>

#include <cstring>

#include "drivers/process_device.h"
#include "drivers/driver_list.h"

namespace krasio {

bool DriverList::open_entry(DriverEntry& entry, DriverFault* fault) {
    if (entry.driverObject != nullptr) return false;
    // Create into a local and publish only a fully created object, so a
    // failed creation leaves nothing half-recorded in the slot. A driver
    // throwing out of its class factory is a failed creation.
    IASIO* created = nullptr;
    bool threw = true;
    const HRESULT hr = guard(fault, L"CoCreateInstance", E_UNEXPECTED, [&] {
        const HRESULT result = CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, entry.clsid,
                                                reinterpret_cast<void**>(&created));
        threw = false;
        return result;
    });
    if (hr != S_OK || created == nullptr) {
        if (!threw) createResult_ = hr != S_OK ? hr : E_POINTER;
        // After a throw the pointer may be anything: it is left alone.
        if (!threw && created != nullptr) release_driver(created, fault);
        return false;
    }
    entry.driverObject = created;
    currentIndex = entry.id;
    processDevice.driver.store(created);
    return true;
}

bool DriverList::load_by_name(const wchar_t* name, DriverFault* fault) {
    createResult_ = S_OK;
    remove_current(fault);
    if (name == nullptr) return false;
    for (int id = 0; id < count_; ++id) {
        DriverEntry* entry = find(id);
        if (entry != nullptr && wcscmp(entry->name, name) == 0) return open_entry(*entry, fault);
    }
    return false;
}

bool DriverList::load_by_id(const GUID& id, DriverFault* fault) {
    createResult_ = S_OK;
    remove_current(fault);
    for (int index = 0; index < count_; ++index) {
        DriverEntry* entry = find(index);
        if (entry != nullptr && std::memcmp(&entry->clsid, &id, sizeof(GUID)) == 0) return open_entry(*entry, fault);
    }
    return false;
}

}  // namespace krasio
