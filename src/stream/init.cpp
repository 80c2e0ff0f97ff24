// TKrAsio::Init: everything between an open device and a 16-bit stream
// ready to start, and the steps it shares with InitStream.
#include "core/instance.h"
#include "core/reentry_guard.h"
#include "core/lifecycle.h"
#include "drivers/process_device.h"
#include "drivers/host_calls.h"
#include "log/text.h"
#include "stream/stream_setup.h"

namespace krasio {
namespace {

const wchar_t kInit[] = L"TKrAsio::Init";

// The driver's own words after a failed init, so the host can tell why.
void log_driver_error(Instance& self, const wchar_t* member, const ASIODriverInfo& info) {
    wchar_t text[sizeof(info.errorMessage)];
    widen(info.errorMessage, sizeof(info.errorMessage), text, sizeof(info.errorMessage));
    trim_trailing_space(text);
    self.log.error(L"%ls Driver error: '%ls'", member, text);
}

}  // namespace

bool begin_set_up(Instance& self, const wchar_t* member, unsigned int& frequency) {
    DriverFault fault;
    // After a failed init no driver is reachable: then the driver says
    // nothing now, and the text of its earlier failure is not told again.
    const bool reachesDriver = processDevice.driver.load() != nullptr;
    const ASIOError r = process_host_calls().init(self.asioData.driverInfo, &fault);
    if (r != ASE_OK) {
        if (reachesDriver) log_driver_error(self, member, self.asioData.driverInfo);
        self.log.error(L"%ls Exit with false, ASIOInit returned %d", member, static_cast<int>(r));
        log_driver_fault(self.log, member, fault);
        return false;
    }
    if (!init_asio_static_data(self, frequency)) {
        self.log.error(L"%ls Exit with false, init_asio_static_data failed", member);
        return false;
    }
    return true;
}

bool finish_set_up(Instance& self, const wchar_t* member) {
    if (init_buffers(self)) return true;
    // Nothing serves switches before StartCapture; any still inside leaves
    // before the driver's buffers go.
    quiesce_switches(self, member);
    dispose_buffers(self, member);
    self.log.error(L"%ls Exit with false, init_buffers failed", member);
    return false;
}

const wchar_t* format_text(OutputFormat format) {
    switch (format) {
        case OutputFormat::Int16:
            return L"16-bit PCM";
        case OutputFormat::Int24:
            return L"24-bit PCM";
        case OutputFormat::Int32:
            return L"32-bit PCM";
        case OutputFormat::Float32:
            return L"32-bit float";
    }
    return L"?";
}

}  // namespace krasio

bool TKrAsio::Init(long leftChannel, long rightChannel, unsigned int& frequency, long* bytesPerBlock) {
    using namespace krasio;
    Instance& self = *instance;
    if (refuse_in_callbacks(self, kInit, L"Exit with false")) return false;
    self.log.info(L"%ls Enter", kInit);
    if (self.initialized.load()) {
        self.log.info(L"%ls Exit with true, already initialized", kInit);
        return true;
    }
    self.dataCallback.clear_callback();
    if (!self.deviceLoaded.load()) {
        self.log.error(L"%ls Exit with false, no device loaded", kInit);
        return false;
    }
    if (leftChannel < 0 && rightChannel < 0) {
        self.log.error(L"%ls Exit with false, no channels provided", kInit);
        return false;
    }
    if (!begin_set_up(self, kInit, frequency)) return false;
    const long left = leftChannel >= 0 ? leftChannel : rightChannel;
    const long right = leftChannel >= 0 ? rightChannel : -1;
    if (!create_asio_buffers(self, left, right)) {
        self.log.error(L"%ls Exit with false, create_asio_buffers failed", kInit);
        return false;
    }
    if (!finish_set_up(self, kInit)) return false;
    self.stream.rate = frequency;
    if (bytesPerBlock != nullptr) *bytesPerBlock = static_cast<long>(self.stream.blockBytes);
    self.initialized.store(true);
    self.log.info(L"%ls Exit with true", kInit);
    return true;
}
