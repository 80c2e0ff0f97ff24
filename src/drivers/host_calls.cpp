#include "drivers/host_calls.h"

#include <cstring>

#include "drivers/current_driver.h"

namespace krasio {
namespace {

// Copies a text into a fixed field, cut and terminated inside it.
template <std::size_t N>
void set_text(char (&field)[N], const char* text) {
    std::size_t n = 0;
    for (; n + 1 < N && text[n] != '\0'; ++n) field[n] = text[n];
    field[n] = '\0';
}

// A driver may fill every byte of a field: the last byte always ends it.
template <std::size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

const HostCalls processCalls(currentDriver);

}  // namespace

const HostCalls& process_host_calls() { return processCalls; }

ASIOError HostCalls::init(ASIODriverInfo& driverInfo) const {
    // The interface version this host speaks, and the desktop window as the
    // system reference: a library has no main window of its own.
    driverInfo.asioVersion = 2;
    driverInfo.sysRef = GetDesktopWindow();
    driverInfo.driverVersion = 0;
    set_text(driverInfo.name, "No ASIO Driver");
    IASIO* driver = slot_.load();
    if (driver == nullptr) return ASE_NotPresent;

    if (driver->init(driverInfo.sysRef) == 0) {
        std::memset(driverInfo.errorMessage, 0, sizeof(driverInfo.errorMessage));
        driver->getErrorMessage(driverInfo.errorMessage);
        terminate(driverInfo.errorMessage);
        slot_.store(nullptr);
        return ASE_NotPresent;
    }
    set_text(driverInfo.errorMessage, "No ASIO Driver Error");
    std::memset(driverInfo.name, 0, sizeof(driverInfo.name));
    driver->getDriverName(driverInfo.name);
    terminate(driverInfo.name);
    driverInfo.driverVersion = driver->getDriverVersion();
    return ASE_OK;
}

ASIOError HostCalls::start() const {
    IASIO* driver = slot_.load();
    return driver != nullptr ? driver->start() : ASE_NotPresent;
}

ASIOError HostCalls::stop() const {
    IASIO* driver = slot_.load();
    return driver != nullptr ? driver->stop() : ASE_OK;
}

ASIOError HostCalls::get_channels(long& inputs, long& outputs) const {
    IASIO* driver = slot_.load();
    if (driver == nullptr) {
        inputs = outputs = 0;
        return ASE_NotPresent;
    }
    return driver->getChannels(&inputs, &outputs);
}

ASIOError HostCalls::get_latencies(long& input, long& output) const {
    IASIO* driver = slot_.load();
    if (driver == nullptr) {
        input = output = 0;
        return ASE_NotPresent;
    }
    return driver->getLatencies(&input, &output);
}

ASIOError HostCalls::get_buffer_size(long& minSize, long& maxSize, long& preferredSize, long& granularity) const {
    IASIO* driver = slot_.load();
    if (driver == nullptr) {
        minSize = maxSize = preferredSize = granularity = 0;
        return ASE_NotPresent;
    }
    return driver->getBufferSize(&minSize, &maxSize, &preferredSize, &granularity);
}

ASIOError HostCalls::can_sample_rate(ASIOSampleRate rate) const {
    IASIO* driver = slot_.load();
    return driver != nullptr ? driver->canSampleRate(rate) : ASE_NotPresent;
}

ASIOError HostCalls::get_sample_rate(ASIOSampleRate& rate) const {
    IASIO* driver = slot_.load();
    return driver != nullptr ? driver->getSampleRate(&rate) : ASE_NotPresent;
}

ASIOError HostCalls::set_sample_rate(ASIOSampleRate rate) const {
    IASIO* driver = slot_.load();
    return driver != nullptr ? driver->setSampleRate(rate) : ASE_NotPresent;
}

bool HostCalls::get_sample_position(ASIOSamples& position, ASIOTimeStamp& time) const {
    IASIO* driver = slot_.load();
    return driver != nullptr && driver->getSamplePosition(&position, &time) == ASE_OK;
}

ASIOError HostCalls::get_channel_info(ASIOChannelInfo& info) const {
    IASIO* driver = slot_.load();
    if (driver == nullptr) {
        info.channelGroup = -1;
        info.type = 0;
        set_text(info.name, "None");
        return ASE_NotPresent;
    }
    const ASIOError r = driver->getChannelInfo(&info);
    terminate(info.name);
    return r;
}

ASIOError HostCalls::create_buffers(ASIOBufferInfo* descriptors, long count, long frames,
                                    ASIOCallbacks* callbacks) const {
    IASIO* driver = slot_.load();
    if (driver == nullptr) {
        for (long i = 0; descriptors != nullptr && i < count; ++i) {
            descriptors[i].buffers[0] = nullptr;
            descriptors[i].buffers[1] = nullptr;
        }
        return ASE_NotPresent;
    }
    return driver->createBuffers(descriptors, count, frames, callbacks);
}

ASIOError HostCalls::dispose_buffers() const {
    IASIO* driver = slot_.load();
    return driver != nullptr ? driver->disposeBuffers() : ASE_OK;
}

ASIOError HostCalls::output_ready() const {
    IASIO* driver = slot_.load();
    return driver != nullptr ? driver->outputReady() : ASE_NotPresent;
}

ASIOError ASIOInit(ASIODriverInfo& driverInfo) { return processCalls.init(driverInfo); }
ASIOError ASIOStart() { return processCalls.start(); }
ASIOError ASIOStop() { return processCalls.stop(); }
ASIOError ASIOGetChannels(long& inputs, long& outputs) { return processCalls.get_channels(inputs, outputs); }
ASIOError ASIOGetLatencies(long& input, long& output) { return processCalls.get_latencies(input, output); }
ASIOError ASIOGetBufferSize(long& minSize, long& maxSize, long& preferredSize, long& granularity) {
    return processCalls.get_buffer_size(minSize, maxSize, preferredSize, granularity);
}
ASIOError ASIOCanSampleRate(ASIOSampleRate rate) { return processCalls.can_sample_rate(rate); }
ASIOError ASIOGetSampleRate(ASIOSampleRate& rate) { return processCalls.get_sample_rate(rate); }
ASIOError ASIOSetSampleRate(ASIOSampleRate rate) { return processCalls.set_sample_rate(rate); }
bool ASIOGetSamplePosition(ASIOSamples& position, ASIOTimeStamp& time) {
    return processCalls.get_sample_position(position, time);
}
ASIOError ASIOGetChannelInfo(ASIOChannelInfo& info) { return processCalls.get_channel_info(info); }
ASIOError ASIOCreateBuffers(ASIOBufferInfo* descriptors, long count, long frames, ASIOCallbacks* callbacks) {
    return processCalls.create_buffers(descriptors, count, frames, callbacks);
}
ASIOError ASIODisposeBuffers() { return processCalls.dispose_buffers(); }
ASIOError ASIOOutputReady() { return processCalls.output_ready(); }

}  // namespace krasio
