// Listing devices: names by index, and records for a whole list, leaving out
// on request the drivers whose names mark them as ASIO4ALL wrappers.
#include <cstring>
#include <cwctype>

#include "core/instance.h"
#include "core/reentry_guard.h"
#include "discovery/name_filter.h"
#include "drivers/driver_list.h"
#include "drivers/registry.h"

namespace {
const wchar_t kGetDeviceName[] = L"TKrAsio::GetDeviceName";
const wchar_t kEnumerate[] = L"TKrAsio::EnumerateDevices";
}  // namespace

int TKrAsio::GetDeviceName(wchar_t* buffer, int size, int index, bool allowAsio4All) {
    using namespace krasio;
    Instance& self = *instance;
    // Logging waits for the channel, which a host thread may hold.
    if (refuse_in_data_callback(self, kGetDeviceName, L"Exit with -1")) return -1;
    self.log.info(L"%ls Enter", kGetDeviceName);
    // Without a name of our own in buffer there is nothing to log or filter:
    // the host's buffer is neither read nor written.
    const int r = self.driverList != nullptr ? self.driverList->driver_name(index, buffer, size) : kDriverErrorNotFound;
    if (r != 0) {
        self.log.error(L"%ls Exit with -1, no device name for index %d (%d)", kGetDeviceName, index, r);
        return -1;
    }
    self.log.info(L"%ls Device name '%ls'", kGetDeviceName, buffer);
    if (!allowAsio4All && is_asio4all_name(buffer, static_cast<std::size_t>(size))) {
        self.log.info(L"%ls Device is ASIO4ALL", kGetDeviceName);
        return -1;
    }
    self.log.info(L"%ls Exit", kGetDeviceName);
    return 0;
}

int TKrAsio::EnumerateDevices(KRASIO_DEVICE_INFO* devices, int maxDevices, bool allowAsio4All) {
    using namespace krasio;
    Instance& self = *instance;
    if (refuse_in_data_callback(self, kEnumerate, L"Exit with 0")) return 0;
    const int count = GetDevicesCount();
    self.log.info(L"%ls Enter", kEnumerate);
    self.log.info(L"%ls Devices count %d", kEnumerate, count);
    if (devices == nullptr) maxDevices = 0;

    int j = 0;
    // The bound counts examined entries, not accepted ones.
    for (int i = 0; i < count && i < maxDevices; ++i) {
        std::memset(&devices[j], 0, sizeof(devices[j]));
        if (GetDeviceName(devices[j].name, KRASIO_NAME_CHARS, i, allowAsio4All) != 0) {
            self.log.info(L"%ls Skip this device", kEnumerate);
            continue;
        }
        const DriverEntry* entry = self.driverList->find(i);
        if (entry != nullptr) devices[j].id = entry->clsid;
        self.log.info(L"%ls device id '%ls'", kEnumerate, clsid_text(devices[j].id).text);
        ++j;
    }
    self.log.info(L"%ls Exit with %d", kEnumerate, j);
    return j;
}
