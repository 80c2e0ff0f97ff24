// The class and its lifecycle: construction, the plain queries, stopping,
// releasing and destruction. Opening a device is in load_device.cpp.
#include "core/lifecycle.h"

#include <windows.h>

#include <cstdlib>

#include "core/instance.h"
#include "core/reentry_guard.h"
#include "drivers/driver_list.h"
#include "drivers/host_calls.h"
#include "drivers/process_device.h"
#include "log/log_channel.h"

namespace krasio {
namespace {

const wchar_t kConstructor[] = L"TKrAsio::TKrAsio";

const wchar_t kStopCapture[] = L"TKrAsio::StopCapture";
const wchar_t kReleaseDevice[] = L"TKrAsio::ReleaseDevice";
const wchar_t kReleaseBuffers[] = L"TKrAsio::release_buffers";
const wchar_t kDestructor[] = L"TKrAsio::~TKrAsio";

template <typename T>
void free_block(T*& block) {
    block_allocator().release(block);
    block = nullptr;
}

void* heap_allocate(std::size_t bytes) { return std::malloc(bytes); }
void heap_release(void* block) { std::free(block); }

thread_local const LogTarget* pendingTarget = nullptr;

}  // namespace

BlockAllocator& block_allocator() {
    static BlockAllocator allocator = {heap_allocate, heap_release};
    return allocator;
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

void dispose_buffers(Instance& self, const wchar_t* member) {
    DriverFault fault;
    const ASIOError r = process_host_calls().dispose_buffers(&fault);
    if (r != ASE_OK) self.log.warning(L"%ls ASIODisposeBuffers returned %d", member, static_cast<int>(r));
    log_driver_fault(self.log, member, fault);
}

void release_buffers(Instance& self, bool free) {
    self.log.info(L"%ls Enter", kReleaseBuffers);
    if (free) {
        free_block(self.leftScratch);
        free_block(self.rightScratch);
        free_block(self.pcmBlock);
    } else {
        // A switch may still be writing them: left allocated for good.
        self.leftScratch = nullptr;
        self.rightScratch = nullptr;
        self.pcmBlock = nullptr;
    }
    self.log.info(L"%ls Exit", kReleaseBuffers);
}

bool quiesce_switches(Instance& self, const wchar_t* member) {
    stop_serving(self);
    if (drain_switches()) return true;
    self.log.warning(L"%ls A buffer switch is still running after %d ms: its blocks are left allocated", member,
                     static_cast<int>(kSwitchDrainMs));
    return false;
}

bool stop_capture(Instance& self) {
    self.log.info(L"%ls Enter", kStopCapture);
    // Switches arriving from here on return at once. The driver is stopped,
    // then every switch still inside (a driver's stop may return before its
    // thread has left the callback) is waited for; only then are the
    // driver's buffers and the working blocks the callbacks write taken away.
    // A driver failing or throwing here is taken down all the same.
    const bool live = self.captureStarted.load() || self.initialized.load();
    if (live) stop_serving(self);
    if (self.captureStarted.load()) {
        DriverFault fault;
        const ASIOError r = process_host_calls().stop(&fault);
        if (r != ASE_OK) self.log.warning(L"%ls ASIOStop returned %d", kStopCapture, static_cast<int>(r));
        log_driver_fault(self.log, kStopCapture, fault);
        self.captureStarted.store(false);
    }
    const bool drained = !live || quiesce_switches(self, kStopCapture);
    if (!drained) self.switchLeftInside = true;
    if (self.initialized.load()) {
        self.initialized.store(false);
        dispose_buffers(self, kStopCapture);
    }
    release_buffers(self, drained);
    self.log.info(L"%ls Exit", kStopCapture);
    return drained;
}

bool release_device(Instance& self) {
    self.log.info(L"%ls Enter", kReleaseDevice);
    bool drained = stop_capture(self);
    // A switch an earlier stop gave up on may still be inside (and a driver
    // typically joins its thread when released): waited for once more.
    if (drained && self.switchLeftInside) drained = quiesce_switches(self, kReleaseDevice);
    if (drained) self.switchLeftInside = false;
    // Only the holder's own list has a driver open; another instance's
    // release finds nothing to close and leaves the process's device alone.
    if (holds_device(self)) {
        DriverFault fault;
        processDevice.driver.store(nullptr);
        if (self.driverList != nullptr) self.driverList->remove_current(&fault);
        log_driver_fault(self.log, kReleaseDevice, fault);
        let_go_device(self);
    }
    self.deviceLoaded.store(false);
    self.log.info(L"%ls Exit", kReleaseDevice);
    return drained;
}

}  // namespace krasio

TKrAsio::TKrAsio() : instance(krasio::create_instance(nullptr)) {}

TKrAsio::TKrAsio(TKrAsioLogCallback logCallback) : instance(krasio::create_instance(logCallback)) {}

int TKrAsio::GetDevicesCount() {
    return instance->driverList != nullptr ? instance->driverList->count() : 0;
}

void TKrAsio::StopCapture() {
    if (krasio::refuse_in_callbacks(*instance, krasio::kStopCapture, L"Exit")) return;
    krasio::stop_capture(*instance);
}

void TKrAsio::ReleaseDevice() {
    if (krasio::refuse_in_callbacks(*instance, krasio::kReleaseDevice, L"Exit")) return;
    krasio::release_device(*instance);
}

TKrAsio::~TKrAsio() {
    krasio::Instance& self = *instance;
    // Destroying from inside a switch would wait for that switch to end.
    // A destructor cannot fail: the instance is left alive (and its device
    // open) rather than torn down under the running switch.
    if (krasio::in_data_callback()) {
        self.log.error_nowait(L"%ls Exit, called from the data callback: the instance is left alive",
                              krasio::kDestructor);
        return;
    }
    // Nor from a log callback: the member that logged is still using it.
    if (krasio::in_log_callback()) {
        self.log.error_nowait(L"%ls Exit, called from the log callback: the instance is left alive",
                              krasio::kDestructor);
        return;
    }
    self.log.info(L"%ls Enter", krasio::kDestructor);
    const bool drained = krasio::release_device(self);
    delete self.driverList;
    self.driverList = nullptr;
    krasio::abandon_driver_requests(self);
    self.log.info(L"%ls Exit", krasio::kDestructor);
    // A switch that never left is still using the instance: it stays.
    if (drained) delete instance;  // frees the log buffer after the last message
}
