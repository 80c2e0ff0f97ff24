// The exported members that open a device.
#include "drivers/process_device.h"
#include "core/instance.h"
#include "core/reentry_guard.h"
#include "core/lifecycle.h"
#include "drivers/registry.h"
#include "drivers/driver_list.h"
#include "krasio.h"

namespace krasio {
namespace {

const wchar_t kLoadById[] = L"TKrAsio::LoadDeviceById";
const wchar_t kLoadByName[] = L"TKrAsio::LoadDeviceByName";

// The load's failure, with the reason when the driver object could not be
// created: its HRESULT and, on a thread other than the constructing one
// (which has no COM apartment of the instance's), where to open devices.
void log_load_failure(Instance& self, const wchar_t* member) {
    const HRESULT hr = self.driverList != nullptr ? self.driverList->create_result() : S_OK;
    if (hr == S_OK) {
        self.log.error(L"%ls Exit with false, failed loading device", member);
        return;
    }
    const DWORD thread = GetCurrentThreadId();
    if (thread == self.constructingThread) {
        self.log.error(L"%ls Exit with false, failed loading device: CoCreateInstance returned %ls", member,
                       HexCodeText(static_cast<unsigned long>(hr)).text);
        return;
    }
    self.log.error(L"%ls Exit with false, failed loading device: CoCreateInstance returned %ls on thread %d; "
                   L"the instance's COM apartment belongs to thread %d, which constructed it: open devices on "
                   L"that thread",
                   member, HexCodeText(static_cast<unsigned long>(hr)).text, static_cast<int>(thread), static_cast<int>(self.constructingThread));
}

// A live stream is taken down before its driver is closed under it.
void stop_live_stream(Instance& self) {
    if (self.initialized.load() || self.captureStarted.load()) stop_capture(self);
}

// Opens a device through open(list), for one instance of the process at a
// time. Logs the failure; false when nothing is open afterwards.
template <typename Open>
bool load_device(Instance& self, const wchar_t* member, Open open) {
    if (!claim_device(self)) {
        self.log.error(L"%ls Exit with false, another instance holds a device, release it there first", member);
        return false;
    }
    stop_live_stream(self);
    DriverFault fault;
    const bool loaded = self.driverList != nullptr && open(*self.driverList, fault);
    self.deviceLoaded.store(loaded);
    if (!loaded) {
        let_go_device(self);  // the device open before was closed too
        log_load_failure(self, member);
        log_driver_fault(self.log, member, fault);
        return false;
    }
    // The driver open before threw while it was let go.
    log_driver_fault(self.log, member, fault);
    adopt_driver_requests(self);  // requests of an earlier device are void
    return true;
}

}  // namespace
}  // namespace krasio

bool TKrAsio::LoadDeviceById(const GUID& id) {
    using namespace krasio;
    Instance& self = *instance;
    if (refuse_in_callbacks(self, kLoadById, L"Exit with false")) return false;
    self.log.info(L"%ls Enter", kLoadById);
    self.log.info(L"%ls device id: '%ls'", kLoadById, clsid_text(id).text);
    if (!load_device(self, kLoadById, [&](DriverList& list, DriverFault& fault) { return list.load_by_id(id, &fault); })) return false;
    wchar_t name[2048] = L"";
    const int index = self.driverList->current_index();
    if (index >= 0) self.driverList->driver_name(index, name, 2048);
    self.log.info(L"%ls Exit with true, device: '%ls'", kLoadById, name);
    return true;
}

bool TKrAsio::LoadDeviceByName(const wchar_t* name) {
    using namespace krasio;
    Instance& self = *instance;
    if (refuse_in_callbacks(self, kLoadByName, L"Exit with false")) return false;
    self.log.info(L"%ls Enter, device name: '%ls'", kLoadByName, name);
    if (!load_device(self, kLoadByName, [&](DriverList& list, DriverFault& fault) {
            return list.load_by_name(name, &fault);
        })) return false;
    GUID id{};
    const DriverEntry* entry = self.driverList->find(self.driverList->current_index());
    if (entry != nullptr) id = entry->clsid;
    self.log.info(L"%ls Exit with true, device id: '%ls'", kLoadByName, clsid_text(id).text);
    return true;
}
