/*
 * Forwards host requests to the driver held in an atomic slot. Each forwarding method loads the
 * slot through usable(), answers by itself when that gives null, and otherwise runs the driver
 * call inside guard(), passing the value to return if the call does not complete. init() also
 * changes the slot: it empties it when initialisation, the name query or the version query fails,
 * so later calls through that slot find no driver.
 */
#include "drivers/host_calls.h"

#include <cstring>

#include "drivers/process_device.h"

namespace krasio {
namespace {

// Copies a text into a fixed field, cut and terminated inside it.
template <std::size_t N>
void set_text(char (&field)[N], const char* text) {
    // The bound n + 1 < N reserves the last element for the zero: a 32-byte field takes at most 31
    // characters.
    std::size_t n = 0;
    for (; n + 1 < N && text[n] != '\0'; ++n) field[n] = text[n];
    field[n] = '\0';
}

// A driver may fill every byte of a field: the last byte always ends it.
template <std::size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

// Holds a reference to the slot, not a driver, so it follows each later open and close without
// being rebuilt.
const HostCalls processCalls(processDevice.driver);

// The slot's driver, or null when there is none or it faulted: a faulted
// driver is called no more (only released).
IASIO* usable(const std::atomic<IASIO*>& slot) {
    // One load into a local: the fault test and the caller's later call concern the same pointer
    // even if the slot changes in between. No reference is taken on the object, so whoever opened
    // it must keep it alive until the call returns.
    IASIO* driver = slot.load();
    return driver_faulted(driver) ? nullptr : driver;
}

}  // namespace

const HostCalls& process_host_calls() { return processCalls; }

ASIOError HostCalls::init(ASIODriverInfo& driverInfo, DriverFault* fault) const {
    // The interface version this host speaks, and the desktop window as the
    // system reference: a library has no main window of its own.
    driverInfo.asioVersion = 2;
    driverInfo.sysRef = GetDesktopWindow();
    // The version and the placeholder name are set before the slot is examined, so they are
    // defined on the early return too. They also survive a refused init, because the name is
    // cleared only after init succeeds.
    driverInfo.driverVersion = 0;
    set_text(driverInfo.name, "No ASIO Driver");
    IASIO* driver = usable(slot_);
    if (driver == nullptr) return ASE_NotPresent;

    // A throw or fault is a refusal: the driver is not to be used. A driver
    // that faulted is asked nothing more, not even for its error text.
    const ASIOBool initialized =
        guard(fault, L"init", ASIOBool{0}, [&] { return driver->init(driverInfo.sysRef); }, driver);
    // Ends up true only when init, the name query and the version query all completed; it alone
    // chooses between ASE_OK and the failure path.
    bool named = false;
    if (initialized != 0) {
        set_text(driverInfo.errorMessage, "No ASIO Driver Error");
        std::memset(driverInfo.name, 0, sizeof(driverInfo.name));
        named = guard(
            fault, L"getDriverName", false,
            [&] {
                driver->getDriverName(driverInfo.name);
                // getDriverName returns no status, so true means only that the call came back;
                // otherwise guard gives false.
                return true;
            },
            driver);
        terminate(driverInfo.name);
        if (named) {
            named = guard(
                fault, L"getDriverVersion", false,
                [&] {
                    driverInfo.driverVersion = driver->getDriverVersion();
                    return true;
                },
                driver);
        }
    }
    if (!named) {
        // Removes the placeholder error text set after a successful init, and leaves an empty
        // message when a faulted driver is not asked for one.
        std::memset(driverInfo.errorMessage, 0, sizeof(driverInfo.errorMessage));
        // Tested again because the fault may have happened in one of the calls above, after
        // usable() accepted the driver.
        if (!driver_faulted(driver)) {
            guard(
                fault, L"getErrorMessage", false,
                [&] {
                    driver->getErrorMessage(driverInfo.errorMessage);
                    return true;
                },
                driver);
        }
        terminate(driverInfo.errorMessage);
        // From here on start() through this slot reports ASE_NotPresent, while stop() and
        // dispose_buffers() report ASE_OK.
        slot_.store(nullptr);
        return ASE_NotPresent;
    }
    return ASE_OK;
}

ASIOError HostCalls::start(DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) return ASE_NotPresent;
    // The driver's own result passes through unchanged; ASE_HWMalfunction is the substitute for a
    // call that did not complete.
    return guard(fault, L"start", ASE_HWMalfunction, [&] { return driver->start(); }, driver);
}

ASIOError HostCalls::stop(DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) return ASE_OK;
    return guard(fault, L"stop", ASE_HWMalfunction, [&] { return driver->stop(); }, driver);
}

ASIOError HostCalls::get_channels(long& inputs, long& outputs, DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) {
        // Zeroed only without a driver. Otherwise the caller's variables go to the driver as they
        // are, and a failing driver may leave them unchanged.
        inputs = outputs = 0;
        return ASE_NotPresent;
    }
    return guard(fault, L"getChannels", ASE_HWMalfunction, [&] { return driver->getChannels(&inputs, &outputs); }, driver);
}

ASIOError HostCalls::get_latencies(long& input, long& output, DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) {
        input = output = 0;
        return ASE_NotPresent;
    }
    return guard(fault, L"getLatencies", ASE_HWMalfunction, [&] { return driver->getLatencies(&input, &output); }, driver);
}

ASIOError HostCalls::get_buffer_size(long& minSize, long& maxSize, long& preferredSize, long& granularity,
                                     DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) {
        minSize = maxSize = preferredSize = granularity = 0;
        return ASE_NotPresent;
    }
    return guard(fault, L"getBufferSize", ASE_HWMalfunction,
                 [&] { return driver->getBufferSize(&minSize, &maxSize, &preferredSize, &granularity); }, driver);
}

ASIOError HostCalls::can_sample_rate(ASIOSampleRate rate, DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) return ASE_NotPresent;
    return guard(fault, L"canSampleRate", ASE_HWMalfunction, [&] { return driver->canSampleRate(rate); }, driver);
}

ASIOError HostCalls::get_sample_rate(ASIOSampleRate& rate, DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) return ASE_NotPresent;
    return guard(fault, L"getSampleRate", ASE_HWMalfunction, [&] { return driver->getSampleRate(&rate); }, driver);
}

ASIOError HostCalls::set_sample_rate(ASIOSampleRate rate, DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) return ASE_NotPresent;
    return guard(fault, L"setSampleRate", ASE_HWMalfunction, [&] { return driver->setSampleRate(rate); }, driver);
}

bool HostCalls::get_sample_position(ASIOSamples& position, ASIOTimeStamp& time, DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) return false;
    // Any result other than ASE_OK becomes false, so the caller cannot tell a missing driver from
    // a failing one.
    return guard(fault, L"getSamplePosition", false,
                 [&] { return driver->getSamplePosition(&position, &time) == ASE_OK; }, driver);
}

ASIOError HostCalls::get_channel_info(ASIOChannelInfo& info, DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) {
        info.channelGroup = -1;
        info.type = 0;
        set_text(info.name, "None");
        return ASE_NotPresent;
    }
    // The struct is both input and output: the caller sets the channel number and direction in it
    // before the call.
    const ASIOError r = guard(fault, L"getChannelInfo", ASE_HWMalfunction, [&] { return driver->getChannelInfo(&info); }, driver);
    // Done whatever the result, since a driver that fails midway may already have written part of
    // the name.
    terminate(info.name);
    return r;
}

ASIOError HostCalls::create_buffers(ASIOBufferInfo* descriptors, long count, long frames, ASIOCallbacks* callbacks,
                                    DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) {
        // The null test sits in the loop condition, so a null array is skipped whatever count
        // says. Both buffer halves are cleared so that stale pointers are not taken for live
        // buffers.
        for (long i = 0; descriptors != nullptr && i < count; ++i) {
            descriptors[i].buffers[0] = nullptr;
            descriptors[i].buffers[1] = nullptr;
        }
        return ASE_NotPresent;
    }
    return guard(fault, L"createBuffers", ASE_HWMalfunction,
                 [&] { return driver->createBuffers(descriptors, count, frames, callbacks); }, driver);
}

ASIOError HostCalls::dispose_buffers(DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) return ASE_OK;
    return guard(fault, L"disposeBuffers", ASE_HWMalfunction, [&] { return driver->disposeBuffers(); }, driver);
}

ASIOError HostCalls::output_ready(DriverFault* fault) const {
    IASIO* driver = usable(slot_);
    if (driver == nullptr) return ASE_NotPresent;
    // ASIO drivers that do not support this notification also answer ASE_NotPresent, so that
    // result alone does not show that the slot is empty.
    return guard(fault, L"outputReady", ASE_HWMalfunction, [&] { return driver->outputReady(); }, driver);
}

}  // namespace krasio
