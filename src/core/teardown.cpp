#include "core/teardown.h"

#include "capture/driver_requests.h"
#include "core/block_allocator.h"
#include "core/instance.h"
#include "core/reentry_guard.h"
#include "drivers/driver_list.h"
#include "drivers/host_calls.h"
#include "drivers/process_device.h"
#include "log/log_channel.h"

namespace krasio {
namespace {

const wchar_t kStopCapture[] = L"TKrAsio::StopCapture";
const wchar_t kReleaseDevice[] = L"TKrAsio::ReleaseDevice";
const wchar_t kReleaseBuffers[] = L"TKrAsio::release_buffers";
const wchar_t kDestructor[] = L"TKrAsio::~TKrAsio";

template <typename T>
void free_block(T*& block) {
    block_allocator().release(block);
    block = nullptr;
}

// A driver call that threw, after the member's own messages for its result.
void log_driver_fault(Instance& self, const wchar_t* member, const DriverFault& fault) {
    if (fault.threw()) self.log.error(fault.format(), member, fault.call, fault.text);
}

}  // namespace

void dispose_buffers(Instance& self, const wchar_t* member) {
    DriverFault fault;
    const ASIOError r = ASIODisposeBuffers(&fault);
    if (r != ASE_OK) self.log.warning(L"%ls ASIODisposeBuffers returned %d", member, static_cast<int>(r));
    log_driver_fault(self, member, fault);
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
        const ASIOError r = ASIOStop(&fault);
        if (r != ASE_OK) self.log.warning(L"%ls ASIOStop returned %d", kStopCapture, static_cast<int>(r));
        log_driver_fault(self, kStopCapture, fault);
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
        log_driver_fault(self, kReleaseDevice, fault);
        let_go_device(self);
    }
    self.deviceLoaded.store(false);
    self.log.info(L"%ls Exit", kReleaseDevice);
    return drained;
}

}  // namespace krasio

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
