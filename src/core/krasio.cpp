// Construction of TKrAsio and the plain queries on it.
#include <windows.h>

#include "core/instance.h"
#include "core/reentry_guard.h"
#include "drivers/driver_list.h"

namespace {
const wchar_t kConstructor[] = L"TKrAsio::TKrAsio";
}

namespace krasio {
namespace {
thread_local const LogTarget* pendingTarget = nullptr;
}

ScopedLogTarget::ScopedLogTarget(const LogTarget& target) { pendingTarget = &target; }
ScopedLogTarget::~ScopedLogTarget() { pendingTarget = nullptr; }

Instance* create_instance(TKrAsioLogCallback logCallback) {
    // Already done when the library loaded; internal builds have no DllMain.
    init_switch_marks();
    init_log_marks();
    LogTarget target;
    if (pendingTarget != nullptr) {
        target = *pendingTarget;
        pendingTarget = nullptr;  // for this one construction only
    } else {
        target.plain = logCallback;
    }
    Instance* self = new Instance(target);
    self->log.info(L"%ls Enter", kConstructor);
    self->driverList = new DriverList();
    self->log.info(L"%ls Exit", kConstructor);
    return self;
}

}  // namespace krasio

TKrAsio::TKrAsio() : instance(krasio::create_instance(nullptr)) {}

TKrAsio::TKrAsio(TKrAsioLogCallback logCallback) : instance(krasio::create_instance(logCallback)) {}

int TKrAsio::GetDevicesCount() {
    return instance->driverList != nullptr ? instance->driverList->count() : 0;
}
