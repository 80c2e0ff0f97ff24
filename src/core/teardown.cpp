#include "core/teardown.h"

#include "capture/active_instance.h"
#include "capture/driver_requests.h"
#include "core/block_allocator.h"
#include "core/device_owner.h"
#include "core/instance.h"
#include "core/reentry_guard.h"
#include "drivers/driver_list.h"
#include "drivers/host_calls.h"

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

void release_buffers(Instance& self) {
    self.log.info(L"%ls Enter", kReleaseBuffers);
    free_block(self.leftScratch);
    free_block(self.rightScratch);
    free_block(self.pcmBlock);
    self.log.info(L"%ls Exit", kReleaseBuffers);
}

void stop_capture(Instance& self) {
    self.log.info(L"%ls Enter", kStopCapture);
    // The driver stops calling back once ASIOStop has returned; only then are
    // its buffers and the working blocks the callbacks write taken away.
    // A driver failing or throwing here is taken down all the same.
    if (self.captureStarted.load()) {
        DriverFault fault;
        const ASIOError r = ASIOStop(&fault);
        if (r != ASE_OK) self.log.warning(L"%ls ASIOStop returned %d", kStopCapture, static_cast<int>(r));
        log_driver_fault(self, kStopCapture, fault);
        self.captureStarted.store(false);
    }
    if (self.initialized.load()) {
        self.initialized.store(false);
        dispose_buffers(self, kStopCapture);
    }
    release_buffers(self);
    self.log.info(L"%ls Exit", kStopCapture);
}

void release_device(Instance& self) {
    self.log.info(L"%ls Enter", kReleaseDevice);
    stop_capture(self);
    DriverFault fault;
    if (self.driverList != nullptr) self.driverList->remove_current(&fault);
    log_driver_fault(self, kReleaseDevice, fault);
    self.deviceLoaded.store(false);
    release_device_claim(self);
    self.log.info(L"%ls Exit", kReleaseDevice);
}

}  // namespace krasio

void TKrAsio::StopCapture() {
    if (krasio::refuse_in_data_callback(*instance, krasio::kStopCapture, L"Exit")) return;
    krasio::stop_capture(*instance);
}

void TKrAsio::ReleaseDevice() {
    if (krasio::refuse_in_data_callback(*instance, krasio::kReleaseDevice, L"Exit")) return;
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
    self.log.info(L"%ls Enter", krasio::kDestructor);
    krasio::release_device(self);
    delete self.driverList;
    self.driverList = nullptr;
    // The driver callbacks must never find this instance again.
    krasio::Instance* expected = instance;
    krasio::activeInstance.compare_exchange_strong(expected, nullptr);
    krasio::abandon_driver_requests(self);
    self.log.info(L"%ls Exit", krasio::kDestructor);
    delete instance;  // frees the log buffer after the last message
}
