// Thin forwards to an open driver. Every call first looks at a driver slot;
// with no driver in it each reports ASE_NotPresent and leaves its outputs in a
// defined state.
//
// A HostCalls object works on one slot: process_host_calls() on the process's
// open device (processDevice.driver); the probe opens its driver in a slot of
// its own, so a probe never touches the process's open device.
//
// A driver call that throws (any exception) or faults (a structured
// exception) is stopped here: the call reports ASE_HWMalfunction (init: a
// failed init; get_sample_position: false) with its outputs as a failing
// driver may leave them, and the exception is recorded in the optional
// DriverFault for the caller to log (drivers/driver_fault.h). A driver that
// faulted is not called again: every call answers as with no driver open.
//
// Thread safety: called from the host's thread, the probe thread, and (only
// get_sample_position and output_ready) the driver's real-time thread;
// these never allocate, lock or log.
#pragma once

#include <atomic>

#include "asio/asio.h"
#include "drivers/driver_fault.h"

namespace krasio {

class HostCalls {
public:
    constexpr explicit HostCalls(std::atomic<IASIO*>& slot) : slot_(slot) {}

    // Initialises the open driver and fills driverInfo's name, version and
    // error text (always terminated inside their fields); sets asioVersion to
    // 2 and sysRef to the desktop window before calling the driver. On a
    // failed init the driver leaves the slot (whoever opened it still holds
    // the reference and releases it). A throw in init or in the calls after
    // it counts as a failed init.
    ASIOError init(ASIODriverInfo& driverInfo, DriverFault* fault = nullptr) const;
    ASIOError start(DriverFault* fault = nullptr) const;
    // ASE_OK when no driver is open (there is nothing to stop).
    ASIOError stop(DriverFault* fault = nullptr) const;
    ASIOError get_channels(long& inputs, long& outputs, DriverFault* fault = nullptr) const;
    ASIOError get_latencies(long& input, long& output, DriverFault* fault = nullptr) const;
    ASIOError get_buffer_size(long& minSize, long& maxSize, long& preferredSize, long& granularity, DriverFault* fault = nullptr) const;
    ASIOError can_sample_rate(ASIOSampleRate rate, DriverFault* fault = nullptr) const;
    ASIOError get_sample_rate(ASIOSampleRate& rate, DriverFault* fault = nullptr) const;
    ASIOError set_sample_rate(ASIOSampleRate rate, DriverFault* fault = nullptr) const;
    bool get_sample_position(ASIOSamples& position, ASIOTimeStamp& time, DriverFault* fault = nullptr) const;
    ASIOError get_channel_info(ASIOChannelInfo& info, DriverFault* fault = nullptr) const;
    ASIOError create_buffers(ASIOBufferInfo* descriptors, long count, long frames, ASIOCallbacks* callbacks, DriverFault* fault = nullptr) const;
    // ASE_OK when no driver is open (there is nothing to dispose).
    ASIOError dispose_buffers(DriverFault* fault = nullptr) const;
    ASIOError output_ready(DriverFault* fault = nullptr) const;

private:
    std::atomic<IASIO*>& slot_;
};

// The calls on the process-wide slot.
const HostCalls& process_host_calls();

}  // namespace krasio
