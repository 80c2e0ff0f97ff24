// The host's side of the switch path: SetCallback and StartCapture publish
// what the driver callbacks read, then start the driver; TakeDriverRequests,
// GetClockJumps and GetHiddenLosses read what the callbacks recorded, on any
// thread without locks.
#include "core/instance.h"
#include "core/reentry_guard.h"
#include "drivers/host_calls.h"
#include "drivers/process_device.h"

namespace {
const wchar_t kStartCapture[] = L"TKrAsio::StartCapture";
}

void TKrAsio::SetCallback(TKrAsioDataCallback dataCallback, void* userData) {
    // As one pair: a switch never sees the new function with the old pointer.
    instance->dataCallback.publish(dataCallback, userData);
}

bool TKrAsio::StartCapture() {
    using namespace krasio;
    Instance& self = *instance;
    if (refuse_in_callbacks(self, kStartCapture, L"Exit with false")) return false;
    self.log.info(L"%ls Enter", kStartCapture);
    if (self.captureStarted.load()) {
        self.log.info(L"%ls Exit with true, capture already started", kStartCapture);
        return true;
    }
    if (!self.deviceLoaded.load()) {
        self.log.error(L"%ls Exit with false, device not loaded", kStartCapture);
        return false;
    }
    if (!self.initialized.load()) {
        self.log.error(L"%ls Exit with false, device not initialized", kStartCapture);
        return false;
    }
    self.clockJumps.reset();
    self.hiddenLosses.reset();
    // Set before the driver starts, so the first switch finds its instance.
    serve_callbacks(self);
    DriverFault fault;
    const ASIOError r = process_host_calls().start(&fault);
    if (r != ASE_OK) {
        self.log.error(L"%ls Exit with false, ASIOStart returned %d", kStartCapture, static_cast<int>(r));
        log_driver_fault(self.log, kStartCapture, fault);
        return false;
    }
    self.captureStarted.store(true, std::memory_order_release);
    self.log.info(L"%ls Exit with true", kStartCapture);
    return true;
}

int TKrAsio::TakeDriverRequests() { return krasio::take_driver_requests(*instance); }

int TKrAsio::GetClockJumps(KRASIO_CLOCK_JUMPS* report) {
    if (report == nullptr) return -1;
    instance->clockJumps.read(*report);
    return 0;
}

int TKrAsio::GetHiddenLosses(KRASIO_HIDDEN_LOSSES* report) {
    if (report == nullptr) return -1;
    instance->hiddenLosses.read(*report);
    return 0;
}
