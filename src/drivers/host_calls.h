// Thin forwards to an open driver. Every call first looks at a driver slot;
// with no driver in it each reports ASE_NotPresent and leaves its outputs in a
// defined state.
//
// The free functions work on the process-wide slot, currentDriver. A HostCalls
// object works on a slot of its own: the probe opens its driver there, so a
// probe never touches the process's open device.
//
// Thread safety: called from the host's thread, the probe thread, and (only
// ASIOGetSamplePosition and ASIOOutputReady) the driver's real-time thread;
// these never allocate, lock or log.
#pragma once

#include <atomic>

#include "asio/asio.h"

namespace krasio {

class HostCalls {
public:
    constexpr explicit HostCalls(std::atomic<IASIO*>& slot) : slot_(slot) {}

    // Initialises the open driver and fills driverInfo's name, version and
    // error text (always terminated inside their fields); sets asioVersion to
    // 2 and sysRef to the desktop window before calling the driver. On a
    // failed init the driver leaves the slot (whoever opened it still holds
    // the reference and releases it).
    ASIOError init(ASIODriverInfo& driverInfo) const;
    ASIOError start() const;
    // ASE_OK when no driver is open (there is nothing to stop).
    ASIOError stop() const;
    ASIOError get_channels(long& inputs, long& outputs) const;
    ASIOError get_latencies(long& input, long& output) const;
    ASIOError get_buffer_size(long& minSize, long& maxSize, long& preferredSize, long& granularity) const;
    ASIOError can_sample_rate(ASIOSampleRate rate) const;
    ASIOError get_sample_rate(ASIOSampleRate& rate) const;
    ASIOError set_sample_rate(ASIOSampleRate rate) const;
    bool get_sample_position(ASIOSamples& position, ASIOTimeStamp& time) const;
    ASIOError get_channel_info(ASIOChannelInfo& info) const;
    ASIOError create_buffers(ASIOBufferInfo* descriptors, long count, long frames, ASIOCallbacks* callbacks) const;
    // ASE_OK when no driver is open (there is nothing to dispose).
    ASIOError dispose_buffers() const;
    ASIOError output_ready() const;

private:
    std::atomic<IASIO*>& slot_;
};

// The calls on the process-wide slot.
const HostCalls& process_host_calls();

ASIOError ASIOInit(ASIODriverInfo& driverInfo);
ASIOError ASIOStart();
// The driver's result; ASE_OK when no driver is open.
ASIOError ASIOStop();
ASIOError ASIOGetChannels(long& inputs, long& outputs);
ASIOError ASIOGetLatencies(long& input, long& output);
ASIOError ASIOGetBufferSize(long& minSize, long& maxSize, long& preferredSize, long& granularity);
ASIOError ASIOCanSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSampleRate(ASIOSampleRate& rate);
ASIOError ASIOSetSampleRate(ASIOSampleRate rate);
// True when a driver is open and answered ASE_OK.
bool ASIOGetSamplePosition(ASIOSamples& position, ASIOTimeStamp& time);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo& info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* descriptors, long count, long frames, ASIOCallbacks* callbacks);
// The driver's result; ASE_OK when no driver is open.
ASIOError ASIODisposeBuffers();
ASIOError ASIOOutputReady();

}  // namespace krasio
