// SetCallback and StartCapture: publishing what the driver callbacks read,
// then starting the driver.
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
    const ASIOError r = ASIOStart(&fault);
    if (r != ASE_OK) {
        self.log.error(L"%ls Exit with false, ASIOStart returned %d", kStartCapture, static_cast<int>(r));
        if (fault.threw()) self.log.error(fault.format(), kStartCapture, fault.call, fault.text);
        return false;
    }
    self.captureStarted.store(true, std::memory_order_release);
    self.log.info(L"%ls Exit with true", kStartCapture);
    return true;
}
